#ifndef VORREL_HOMOLOGY_ALGEBRAIC_LOG_H
#define VORREL_HOMOLOGY_ALGEBRAIC_LOG_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "algebra/z2_scalar.h"
#include "cubical/box_limits.h"
#include "homology/chain.h"
#include "run/large_block_allocator.h"
#include "run/parallel.h"

// The terms of one logged chain, in ascending generator order, read from the log's words:
// one word a term (the cell's code, with the sign bit set for -1) when every coefficient
// is +1 or -1, two otherwise (the code, then the coefficient). Cell codes never use the
// sign bit.
template <typename G, typename S>
class LogTerms {
 public:
  using Entry = ChainEntry<G, S>;
  static constexpr std::uint32_t signBit = std::uint32_t{1} << 31;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;

    iterator(const std::uint32_t* at, bool wide) : m_at(at), m_wide(wide) {}
    Entry operator*() const { return decode(m_at, m_wide); }
    iterator& operator++() {
      m_at += m_wide ? 2 : 1;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& x, const iterator& y) { return x.m_at == y.m_at; }
    friend bool operator!=(const iterator& x, const iterator& y) { return x.m_at != y.m_at; }

   private:
    const std::uint32_t* m_at;
    bool m_wide;
  };

  LogTerms(const std::uint32_t* first, std::size_t size, bool wide) : m_first(first), m_size(size), m_wide(wide) {}
  iterator begin() const { return iterator(m_first, m_wide); }
  iterator end() const { return iterator(wordsEnd(), m_wide); }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  Entry operator[](std::size_t k) const { return decode(m_first + (m_wide ? 2 * k : k), m_wide); }
  // The words that hold the terms, to prefetch.
  const std::uint32_t* wordsBegin() const { return m_first; }
  const std::uint32_t* wordsEnd() const { return m_first + (m_wide ? 2 * m_size : m_size); }

  // A term fits one word when its coefficient is +1 or -1.
  static bool fitsOneWord(S coefficient) { return isUnit(coefficient); }
  static std::uint32_t oneWord(G g, S coefficient) { return g.code | (coefficient == S(1) ? 0u : signBit); }
  static std::uint32_t coefficientWord(int c) { return static_cast<std::uint32_t>(c); }
  static std::uint32_t coefficientWord(quorl::vectalg::Z2Scalar c) { return c.value(); }

 private:
  static Entry decode(const std::uint32_t* at, bool wide) {
    if (wide) return Entry(G(at[0]), S(static_cast<int>(at[1])));
    return Entry(G(at[0] & ~signBit), (at[0] & signBit) != 0 ? S(-1) : S(1));
  }

  const std::uint32_t* m_first;
  std::size_t m_size;
  bool m_wide;
};

// The log of algebraic reductions, flat: per record the pair and where its two chains
// start, boundaryA in one array of words and coboundaryB in another (each up to the next
// record's), each chain in the form of LogTerms. The logs of noisy levels are gigabytes,
// nearly all of unit terms: one word a term halves them. Only the restore index reads the
// coboundaries, so they can go once it is built (releaseCoboundaries).
template <typename G>
class AlgebraicLog {
 public:
  using Entry = typename Chain<G>::Entry;
  using Scalar = typename Chain<G>::Scalar;
  using Terms = LogTerms<G, Scalar>;
  // The highest coordinate field of the largest cell stays below the sign bit.
  static constexpr int highestField = G::fieldBits * (G::embeddingDimension - 1);
  static_assert((std::uint64_t{maxCellAxis<G::embeddingDimension> - 1} << highestField) < Terms::signBit,
                "cell codes leave the sign bit free");

  // Generator a of dimension dim removed with its face b. boundaryA and coboundaryB are
  // multiplied by the coefficient (+1 or -1) of b in the boundary of a, so that
  // boundaryA holds b and coboundaryB holds a with coefficient 1.
  struct Record {
    int dim;
    G a;
    G b;
    Terms boundaryA;
    Terms coboundaryB;
  };

  std::size_t size() const { return m_records.size(); }
  bool empty() const { return m_records.empty(); }
  // Number of words of all records' chains.
  std::size_t words() const { return m_boundaryWords.size() + m_coboundaryWords.size(); }
  std::size_t boundaryWords() const { return m_boundaryWords.size(); }
  std::size_t coboundaryWords() const { return m_coboundaryWords.size(); }
  // A record; its coboundaryB is empty once the coboundaries are released.
  Record operator[](std::size_t r) const {
    const Stored& s = m_records[r];
    const bool wideB = (s.form & wideCoboundary) != 0;
    const Terms boundaryA = this->boundaryA(r);
    if (!m_holdsCoboundaries) return {s.dim, s.a, s.b, boundaryA, Terms(nullptr, 0, wideB)};
    const std::size_t startB = m_coboundaryStarts[r];
    const std::size_t endB = r + 1 < m_records.size() ? m_coboundaryStarts[r + 1] : m_coboundaryWords.size();
    const Terms coboundaryB(m_coboundaryWords.data() + startB, (endB - startB) / (wideB ? 2 : 1), wideB);
    return {s.dim, s.a, s.b, boundaryA, coboundaryB};
  }
  // A record's dimension and boundaryA: these read nothing that releaseCoboundaries frees,
  // and may run while it does (the whole record may not).
  int dim(std::size_t r) const { return m_records[r].dim; }
  Terms boundaryA(std::size_t r) const {
    const Stored& s = m_records[r];
    return Terms(m_boundaryWords.data() + s.start, s.boundarySize, (s.form & wideBoundary) != 0);
  }
  bool holdsCoboundaries() const { return m_holdsCoboundaries; }
  // Frees every record's coboundaryB: no record may be appended after.
  void releaseCoboundaries() {
    m_coboundaryWords = decltype(m_coboundaryWords)();
    m_coboundaryStarts = decltype(m_coboundaryStarts)();
    m_holdsCoboundaries = false;
  }

  // Whether a chain takes two words a term: a coefficient of it is not a unit.
  static bool isWide(const Chain<G>& chain) {
    for (const auto& entry : chain)
      if (!Terms::fitsOneWord(entry.second)) return true;
    return false;
  }
  static std::size_t wordsOf(std::size_t terms, bool wide) { return wide ? 2 * terms : terms; }

  // Room for the given numbers of records and of words in all their boundaries and in all
  // their coboundaries.
  void reserve(std::size_t records, std::size_t boundaryWords, std::size_t coboundaryWords) {
    m_records.reserve(records);
    m_coboundaryStarts.reserve(records);
    m_boundaryWords.reserve(boundaryWords);
    m_coboundaryWords.reserve(coboundaryWords);
  }
  // Maps the room reserved for the next `words` words of the boundaries and of the
  // coboundaries ahead of their writes (see populateLargeBlock): the log of a noisy level is
  // gigabytes of fresh pages.
  void populateWordsAhead(std::size_t words) {
    populateAhead(m_boundaryWords, words);
    populateAhead(m_coboundaryWords, words);
  }
  void append(int dim, const G& a, const G& b, const Chain<G>& boundaryA, const Chain<G>& coboundaryB) {
    append(dim, a, b, boundaryA, isWide(boundaryA), coboundaryB, isWide(coboundaryB));
  }
  // A record whose chains are wide or not as isWide says (a chain of one word a term must
  // be of units).
  void append(int dim, const G& a, const G& b, const Chain<G>& boundaryA, bool wideA, const Chain<G>& coboundaryB,
              bool wideB) {
    const auto* entriesA = boundaryA.begin();
    const auto* entriesB = coboundaryB.begin();
    appendRecord(dim, a, b, boundaryA.size(), wideA, wideB, m_boundaryWords.size(), m_coboundaryWords.size());
    appendTerms(
        m_boundaryWords, boundaryA.size(), [entriesA](std::size_t k) { return entriesA[k].first; },
        [entriesA](std::size_t k) { return entriesA[k].second; }, wideA);
    appendTerms(
        m_coboundaryWords, coboundaryB.size(), [entriesB](std::size_t k) { return entriesB[k].first; },
        [entriesB](std::size_t k) { return entriesB[k].second; }, wideB);
  }
  // The same from terms that name their generators by slot (size(), slot(k) and coef(k)):
  // generatorA(slot) for the terms of boundaryA, generatorB(slot) for those of coboundaryB.
  template <typename SlotTerms, typename GeneratorA, typename GeneratorB>
  void append(int dim, const G& a, const G& b, const SlotTerms& boundaryA, GeneratorA generatorA, bool wideA,
              const SlotTerms& coboundaryB, GeneratorB generatorB, bool wideB) {
    appendRecord(dim, a, b, boundaryA.size(), wideA, wideB, m_boundaryWords.size(), m_coboundaryWords.size());
    appendTerms(
        m_boundaryWords, boundaryA.size(), [&](std::size_t k) { return generatorA(boundaryA.slot(k)); },
        [&](std::size_t k) { return boundaryA.coef(k); }, wideA);
    appendTerms(
        m_coboundaryWords, coboundaryB.size(), [&](std::size_t k) { return generatorB(coboundaryB.slot(k)); },
        [&](std::size_t k) { return coboundaryB.coef(k); }, wideB);
  }
  // One record for the append below.
  template <typename SlotTerms>
  struct SlotRecord {
    int dim;
    G a;
    G b;
    SlotTerms boundaryA;
    bool wideA;
    SlotTerms coboundaryB;
    bool wideB;
  };
  // Appends records(k), a SlotRecord, for k = 0 .. count - 1, as the append above does one
  // after the other: the records first, then their terms on the threads of a parallel loop,
  // each record's at the place its predecessors leave it. Copying the terms of a noisy level
  // (gigabytes of fresh pages to fill) took seconds on one thread.
  template <typename Records, typename GeneratorA, typename GeneratorB>
  void appendInParallel(std::size_t count, const Records& records, const GeneratorA& generatorA,
                        const GeneratorB& generatorB) {
    const std::size_t first = m_records.size();
    std::size_t endA = m_boundaryWords.size();
    std::size_t endB = m_coboundaryWords.size();
    for (std::size_t k = 0; k < count; ++k) {
      const auto r = records(k);
      appendRecord(r.dim, r.a, r.b, r.boundaryA.size(), r.wideA, r.wideB, endA, endB);
      endA += wordsOf(r.boundaryA.size(), r.wideA);
      endB += wordsOf(r.coboundaryB.size(), r.wideB);
    }
    m_boundaryWords.resize(endA);
    m_coboundaryWords.resize(endB);
    constexpr std::size_t block = 256;
    parallelFor((count + block - 1) / block, [&](std::size_t j) {
      for (std::size_t k = j * block; k < std::min(count, (j + 1) * block); ++k) {
        const auto r = records(k);
        writeTerms(
            m_boundaryWords.data() + m_records[first + k].start, r.boundaryA.size(),
            [&](std::size_t e) { return generatorA(r.boundaryA.slot(e)); },
            [&](std::size_t e) { return r.boundaryA.coef(e); }, r.wideA);
        writeTerms(
            m_coboundaryWords.data() + m_coboundaryStarts[first + k], r.coboundaryB.size(),
            [&](std::size_t e) { return generatorB(r.coboundaryB.slot(e)); },
            [&](std::size_t e) { return r.coboundaryB.coef(e); }, r.wideB);
      }
    });
  }

 private:
  static constexpr std::uint8_t wideBoundary = 1;
  static constexpr std::uint8_t wideCoboundary = 2;

  // Words that a vector leaves as they are when it grows (default-initialized, not zeroed):
  // every word is written right after, and zeroing would touch every fresh page once more.
  template <typename T>
  struct UnfilledAllocator : LargeBlockAllocator<T> {
    template <typename U>
    struct rebind {
      using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U>&) {}
    template <typename U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
  };
  using Words = std::vector<std::uint32_t, UnfilledAllocator<std::uint32_t>>;

  static void populateAhead(Words& words, std::size_t ahead) {
    const std::size_t room = std::min(ahead, words.capacity() - words.size());
    if (words.capacity() * sizeof(std::uint32_t) >= largeBlockBytes)
      populateLargeBlock(words.data() + words.size(), room * sizeof(std::uint32_t));
  }
  void appendRecord(int dim, const G& a, const G& b, std::size_t sizeA, bool wideA, bool wideB, std::size_t startA,
                    std::size_t startB) {
    if (!m_holdsCoboundaries) throw std::logic_error("AlgebraicLog: a record appended after the coboundaries went");
    m_records.push_back({startA, a, b, static_cast<std::uint32_t>(sizeA), static_cast<std::int16_t>(dim),
                         static_cast<std::uint8_t>((wideA ? wideBoundary : 0) | (wideB ? wideCoboundary : 0))});
    m_coboundaryStarts.push_back(startB);
  }
  template <typename CellOf, typename CoefOf>
  static void appendTerms(Words& words, std::size_t size, const CellOf& cell, const CoefOf& coef, bool wide) {
    const std::size_t at = words.size();
    words.resize(at + wordsOf(size, wide));
    writeTerms(words.data() + at, size, cell, coef, wide);
  }
  // Writes the words of a chain of `size` terms from `out` on.
  template <typename CellOf, typename CoefOf>
  static void writeTerms(std::uint32_t* out, std::size_t size, const CellOf& cell, const CoefOf& coef, bool wide) {
    if (wide) {
      for (std::size_t k = 0; k < size; ++k) {
        out[2 * k] = cell(k).code;
        out[2 * k + 1] = Terms::coefficientWord(coef(k));
      }
      return;
    }
    for (std::size_t k = 0; k < size; ++k) {
      const Scalar c = coef(k);
      if (!Terms::fitsOneWord(c)) throw std::logic_error("AlgebraicLog: a term that is not a unit in a chain of units");
      out[k] = Terms::oneWord(cell(k), c);
    }
  }

  struct Stored {
    std::uint64_t start;  // of boundaryA in m_boundaryWords
    G a;
    G b;
    std::uint32_t boundarySize;  // terms
    std::int16_t dim;
    std::uint8_t form;  // wideBoundary, wideCoboundary
  };
  std::vector<Stored, LargeBlockAllocator<Stored>> m_records;
  Words m_boundaryWords;
  // Per record, where its coboundaryB starts in m_coboundaryWords.
  std::vector<std::uint64_t, LargeBlockAllocator<std::uint64_t>> m_coboundaryStarts;
  Words m_coboundaryWords;
  bool m_holdsCoboundaries = true;
};

#endif
