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

  // Whether a chain of these coefficients is stored in one word a term.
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
// start in one array of words (boundaryA, then coboundaryB up to the next record), each
// chain in the form of LogTerms. The logs of noisy levels are gigabytes, nearly all of
// unit terms: one word a term halves them.
template <typename G>
class AlgebraicLog {
 public:
  using Entry = typename Chain<G>::Entry;
  using Scalar = typename Chain<G>::Scalar;
  using Terms = LogTerms<G, Scalar>;
  static_assert((std::uint64_t{maxCellAxis<G::embeddingDimension> - 1} << (G::fieldBits * (G::embeddingDimension - 1))) <
                    Terms::signBit,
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
  std::size_t words() const { return m_words.size(); }
  Record operator[](std::size_t r) const {
    const Stored& s = m_records[r];
    const std::uint32_t* words = m_words.data();
    const std::size_t end = r + 1 < m_records.size() ? m_records[r + 1].start : m_words.size();
    const bool wideA = (s.form & wideBoundary) != 0;
    const bool wideB = (s.form & wideCoboundary) != 0;
    const std::size_t startB = s.start + (wideA ? 2 : 1) * std::size_t{s.boundarySize};
    return {s.dim, s.a, s.b, Terms(words + s.start, s.boundarySize, wideA),
            Terms(words + startB, (end - startB) / (wideB ? 2 : 1), wideB)};
  }

  // Whether a chain takes two words a term: a coefficient of it is not a unit.
  static bool isWide(const Chain<G>& chain) {
    for (const auto& entry : chain)
      if (!Terms::fitsOneWord(entry.second)) return true;
    return false;
  }
  static std::size_t wordsOf(std::size_t terms, bool wide) { return wide ? 2 * terms : terms; }

  // Room for the given numbers of records and of words in all their chains.
  void reserve(std::size_t records, std::size_t words) {
    m_records.reserve(records);
    m_words.reserve(words);
  }
  // Maps the room reserved for the next `words` words ahead of their writes (see
  // populateLargeBlock): the log of a noisy level is gigabytes of fresh pages.
  void populateWordsAhead(std::size_t words) {
    const std::size_t room = std::min(words, m_words.capacity() - m_words.size());
    if (m_words.capacity() * sizeof(std::uint32_t) >= largeBlockBytes)
      populateLargeBlock(m_words.data() + m_words.size(), room * sizeof(std::uint32_t));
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
    appendRecord(dim, a, b, boundaryA.size(), wideA, wideB);
    appendTerms(
        boundaryA.size(), [entriesA](std::size_t k) { return entriesA[k].first; },
        [entriesA](std::size_t k) { return entriesA[k].second; }, wideA);
    appendTerms(
        coboundaryB.size(), [entriesB](std::size_t k) { return entriesB[k].first; },
        [entriesB](std::size_t k) { return entriesB[k].second; }, wideB);
  }
  // The same from terms that name their generators by slot (size(), slot(k) and coef(k)):
  // generatorA(slot) for the terms of boundaryA, generatorB(slot) for those of coboundaryB.
  template <typename SlotTerms, typename GeneratorA, typename GeneratorB>
  void append(int dim, const G& a, const G& b, const SlotTerms& boundaryA, GeneratorA generatorA, bool wideA,
              const SlotTerms& coboundaryB, GeneratorB generatorB, bool wideB) {
    appendRecord(dim, a, b, boundaryA.size(), wideA, wideB);
    appendTerms(
        boundaryA.size(), [&](std::size_t k) { return generatorA(boundaryA.slot(k)); },
        [&](std::size_t k) { return boundaryA.coef(k); }, wideA);
    appendTerms(
        coboundaryB.size(), [&](std::size_t k) { return generatorB(coboundaryB.slot(k)); },
        [&](std::size_t k) { return coboundaryB.coef(k); }, wideB);
  }

 private:
  static constexpr std::uint8_t wideBoundary = 1;
  static constexpr std::uint8_t wideCoboundary = 2;

  void appendRecord(int dim, const G& a, const G& b, std::size_t sizeA, bool wideA, bool wideB) {
    m_records.push_back({m_words.size(), a, b, static_cast<std::uint32_t>(sizeA), static_cast<std::int16_t>(dim),
                         static_cast<std::uint8_t>((wideA ? wideBoundary : 0) | (wideB ? wideCoboundary : 0))});
  }
  template <typename CellOf, typename CoefOf>
  void appendTerms(std::size_t size, const CellOf& cell, const CoefOf& coef, bool wide) {
    if (wide) {
      for (std::size_t k = 0; k < size; ++k) {
        m_words.push_back(cell(k).code);
        m_words.push_back(Terms::coefficientWord(coef(k)));
      }
      return;
    }
    for (std::size_t k = 0; k < size; ++k) {
      const Scalar c = coef(k);
      if (!Terms::fitsOneWord(c)) throw std::logic_error("AlgebraicLog: a term that is not a unit in a chain of units");
      m_words.push_back(Terms::oneWord(cell(k), c));
    }
  }

  struct Stored {
    std::uint64_t start;  // of boundaryA in m_words
    G a;
    G b;
    std::uint32_t boundarySize;  // terms
    std::int16_t dim;
    std::uint8_t form;  // wideBoundary, wideCoboundary
  };
  std::vector<Stored, LargeBlockAllocator<Stored>> m_records;
  std::vector<std::uint32_t, LargeBlockAllocator<std::uint32_t>> m_words;
};

#endif
