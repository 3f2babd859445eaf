#ifndef VORREL_HOMOLOGY_ALGEBRAIC_LOG_H
#define VORREL_HOMOLOGY_ALGEBRAIC_LOG_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algebra/z2_scalar.h"
#include "cubical/box_limits.h"
#include "homology/chain.h"
#include "homology/chain_code.h"
#include "homology/log_bytes.h"
#include "run/large_block_allocator.h"
#include "run/parallel.h"

// How a logged chain holds its terms: one 32-bit word a term (the cell's code, with the
// sign bit set for -1) when every coefficient is +1 or -1 (units), two words a term (the
// code, then the coefficient) otherwise (wide), or the bytes of an uncounted chain of
// chain_code.h (coded). Cell codes never use the sign bit.
enum class LogForm : std::uint32_t { units, wide, coded };

// The terms of one logged chain, in ascending generator order, decoded as they are read.
template <typename G, typename S>
class LogTerms {
  using Reader = chain_code::ChainReader<G, S>;

 public:
  using Entry = ChainEntry<G, S>;
  static constexpr std::uint32_t signBit = std::uint32_t{1} << 31;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    iterator() = default;
    const Entry& operator*() const { return m_entry; }
    const Entry* operator->() const { return &m_entry; }
    iterator& operator++() {
      if (--m_left > 0) next();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    // Iterators of one chain's terms compare by the terms left.
    friend bool operator==(const iterator& x, const iterator& y) { return x.m_left == y.m_left; }
    friend bool operator!=(const iterator& x, const iterator& y) { return x.m_left != y.m_left; }

   private:
    friend class LogTerms;
    iterator(const std::uint8_t* bytes, std::size_t left, LogForm form) : m_left(left), m_form(form) {
      if (m_left == 0) return;
      if (form == LogForm::coded)
        m_reader = Reader(bytes, left);
      else
        m_words = bytes;
      next();
    }
    // The words are read by memcpy: a chain's bytes need not be aligned.
    void next() {
      if (m_form == LogForm::coded) {
        m_entry = m_reader.next();
        return;
      }
      std::uint32_t word;
      std::memcpy(&word, m_words, sizeof word);
      if (m_form == LogForm::units) {
        m_entry = Entry(G(word & ~signBit), (word & signBit) != 0 ? S(-1) : S(1));
        m_words += sizeof word;
        return;
      }
      std::uint32_t coefficient;
      std::memcpy(&coefficient, m_words + sizeof word, sizeof coefficient);
      m_entry = Entry(G(word), S(static_cast<int>(coefficient)));
      m_words += 2 * sizeof word;
    }

    Reader m_reader;
    const std::uint8_t* m_words = nullptr;
    std::size_t m_left = 0;
    LogForm m_form = LogForm::units;
    Entry m_entry;
  };

  LogTerms() = default;
  LogTerms(const std::uint8_t* bytes, const std::uint8_t* bytesEnd, std::size_t size, LogForm form)
      : m_bytes(bytes), m_bytesEnd(bytesEnd), m_size(size), m_form(form) {}
  iterator begin() const { return iterator(m_bytes, m_size, m_form); }
  iterator end() const { return iterator(); }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  LogForm form() const { return m_form; }
  // The bytes that hold the terms (up to where the next chain starts), to prefetch.
  const std::uint8_t* bytesBegin() const { return m_bytes; }
  const std::uint8_t* bytesEnd() const { return m_bytesEnd; }

  // A chain's words: one a term of units, two a term otherwise.
  static std::size_t wordBytes(std::size_t terms, LogForm form) { return (form == LogForm::wide ? 8 : 4) * terms; }
  static std::uint32_t unitWord(G g, S coefficient) { return g.code | (coefficient == S(1) ? 0u : signBit); }
  static std::uint32_t coefficientWord(int c) { return static_cast<std::uint32_t>(c); }
  static std::uint32_t coefficientWord(quorl::vectalg::Z2Scalar c) { return c.value(); }

 private:
  const std::uint8_t* m_bytes = nullptr;
  const std::uint8_t* m_bytesEnd = nullptr;
  std::size_t m_size = 0;
  LogForm m_form = LogForm::units;
};

// The entries of a chain given by its terms (size(), and reader() whose next() gives the
// terms in order, each with its slot and coef) and a map from slots to generators, as a
// range for the log to write.
template <typename G, typename S, typename SlotTerms, typename GeneratorOf>
class SlotEntries {
 public:
  using Entry = ChainEntry<G, S>;
  using Reader = decltype(std::declval<const SlotTerms&>().reader());

  class iterator {
   public:
    iterator(const SlotEntries& entries, std::size_t left)
        : m_entries(&entries), m_reader(entries.m_terms.reader()), m_left(left) {
      if (m_left > 0) m_term = m_reader.next();
    }
    Entry operator*() const { return Entry(m_entries->m_generatorOf(m_term.slot), m_term.coef); }
    iterator& operator++() {
      if (--m_left > 0) m_term = m_reader.next();
      return *this;
    }
    // Iterators of one chain's terms compare by the terms left.
    friend bool operator!=(const iterator& x, const iterator& y) { return x.m_left != y.m_left; }

   private:
    const SlotEntries* m_entries;
    Reader m_reader;
    std::size_t m_left;
    decltype(std::declval<Reader&>().next()) m_term{};
  };

  SlotEntries(const SlotTerms& terms, const GeneratorOf& generatorOf) : m_terms(terms), m_generatorOf(generatorOf) {}
  iterator begin() const { return iterator(*this, m_terms.size()); }
  iterator end() const { return iterator(*this, 0); }
  std::size_t size() const { return m_terms.size(); }
  // Terms whose coefficient is not a unit, read without the generators.
  std::size_t escapes() const {
    std::size_t count = 0;
    Reader reader = m_terms.reader();
    for (std::size_t k = 0; k < m_terms.size(); ++k) count += isUnit(reader.next().coef) ? 0 : 1;
    return count;
  }

 private:
  SlotTerms m_terms;
  const GeneratorOf& m_generatorOf;
};

// The log of algebraic reductions: per record the pair and its two chains, boundaryA and
// coboundaryB, each in its own stream of bytes (LogBytes). The chains of pairs reduced one
// by one are few terms each and take words (see LogForm), which cost least to write and
// read; those of pairs reduced left-looking (the gigabytes of the logs of noisy levels,
// whose cells follow each other closely) are coded, under two bytes a term against the four
// of a word. Only the restore index reads the coboundaries, so they can go once it
// is built (releaseCoboundaries).
template <typename G>
class AlgebraicLog {
 public:
  using Entry = typename Chain<G>::Entry;
  using Scalar = typename Chain<G>::Scalar;
  using Terms = LogTerms<G, Scalar>;
  static_assert(G::embeddingDimension <= 3, "a record's dimension takes two bits");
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

  // A record to append, with its two chains as ranges of entries (such as SlotEntries).
  template <typename EntriesA, typename EntriesB>
  struct Source {
    int dim;
    G a;
    G b;
    EntriesA boundaryA;
    EntriesB coboundaryB;
  };
  template <typename EntriesA, typename EntriesB>
  static Source<EntriesA, EntriesB> source(int dim, const G& a, const G& b, const EntriesA& boundaryA,
                                           const EntriesB& coboundaryB) {
    return {dim, a, b, boundaryA, coboundaryB};
  }
  template <typename SlotTerms, typename GeneratorOf>
  static SlotEntries<G, Scalar, SlotTerms, GeneratorOf> bySlot(const SlotTerms& terms, const GeneratorOf& generatorOf) {
    return SlotEntries<G, Scalar, SlotTerms, GeneratorOf>(terms, generatorOf);
  }

  std::size_t size() const { return m_records.size(); }
  bool empty() const { return m_records.empty(); }
  // Bytes of all records' chains, of their boundaries, of their coboundaries.
  std::size_t bytes() const { return boundaryBytes() + coboundaryBytes(); }
  std::size_t boundaryBytes() const { return m_boundaryBytes.bytes(); }
  std::size_t coboundaryBytes() const { return m_coboundaryBytes.bytes(); }
  // A record; its coboundaryB is empty once the coboundaries are released.
  Record operator[](std::size_t r) const { return {dim(r), a(r), b(r), boundaryA(r), coboundaryB(r)}; }
  // A record's parts. All but coboundaryB read nothing that releaseCoboundaries frees, and
  // may run while it does.
  int dim(std::size_t r) const { return static_cast<int>(m_records[r].coboundary >> dimShift); }
  G a(std::size_t r) const { return m_records[r].a; }
  G b(std::size_t r) const { return m_records[r].b; }
  Terms coboundaryB(std::size_t r) const {
    if (!m_holdsCoboundaries) return Terms();
    const std::uint64_t place = m_coboundaryPlaces[r];
    const bool hasNext = r + 1 < m_records.size();
    const std::uint32_t word = m_records[r].coboundary;
    return Terms(m_coboundaryBytes.at(place),
                 m_coboundaryBytes.endOf(place, hasNext, hasNext ? m_coboundaryPlaces[r + 1] : 0),
                 word & coboundaryTermsMask, static_cast<LogForm>((word >> coboundaryFormShift) & 3u));
  }
  Terms boundaryA(std::size_t r) const {
    const Stored& s = m_records[r];
    const bool hasNext = r + 1 < m_records.size();
    return Terms(m_boundaryBytes.at(s.boundaryPlace),
                 m_boundaryBytes.endOf(s.boundaryPlace, hasNext, hasNext ? m_records[r + 1].boundaryPlace : 0),
                 s.boundary & boundaryTermsMask, static_cast<LogForm>(s.boundary >> boundaryFormShift));
  }
  bool holdsCoboundaries() const { return m_holdsCoboundaries; }
  // Frees every record's coboundaryB: no record may be appended after.
  void releaseCoboundaries() {
    m_coboundaryBytes.clear();
    m_coboundaryPlaces = decltype(m_coboundaryPlaces)();
    m_holdsCoboundaries = false;
  }

  // Room for the given number of records.
  void reserve(std::size_t records) {
    m_records.reserve(records);
    m_coboundaryPlaces.reserve(records);
  }
  // A record whose chains take words.
  void append(int dim, const G& a, const G& b, const Chain<G>& boundaryA, const Chain<G>& coboundaryB) {
    if (!m_holdsCoboundaries) throw std::logic_error("AlgebraicLog: a record appended after the coboundaries went");
    checkTerms(boundaryA.size(), coboundaryB.size());
    const LogForm formA = wordForm(boundaryA);
    const LogForm formB = wordForm(coboundaryB);
    const std::uint64_t placeA = m_boundaryBytes.place(Terms::wordBytes(boundaryA.size(), formA));
    const std::uint64_t placeB = m_coboundaryBytes.place(Terms::wordBytes(coboundaryB.size(), formB));
    writeWords(boundaryA, formA, m_boundaryBytes.at(placeA));
    writeWords(coboundaryB, formB, m_coboundaryBytes.at(placeB));
    m_records.push_back({placeA, a, b, boundaryWord(boundaryA.size(), formA), coboundaryWord(coboundaryB.size(), formB, dim)});
    m_coboundaryPlaces.push_back(placeB);
  }
  // Appends records(k), a Source whose chains are coded, for k = 0 .. count - 1, in that
  // order. The chains are coded on the threads of a parallel loop, each block of records
  // into bytes of its own, then placed in the log's streams in order and copied there side
  // by side: copying the chains of a noisy level (gigabytes of fresh pages to fill) took
  // seconds on one thread. records(k) is called once for each k, from any thread.
  template <typename Records>
  void append(std::size_t count, const Records& records) {
    if (!m_holdsCoboundaries) throw std::logic_error("AlgebraicLog: a record appended after the coboundaries went");
    constexpr std::size_t block = 256;
    const std::size_t blocks = (count + block - 1) / block;
    // Per record what it stores, and the bytes of its two chains in its block's buffer, one
    // after the other.
    struct Coded {
      Stored stored;
      std::uint32_t boundaryBytes;
      std::uint32_t coboundaryBytes;
    };
    std::vector<Coded> coded(count);
    // Per block, its boundaries and its coboundaries.
    std::vector<CodeBuffer> buffers(2 * blocks);
    parallelFor(blocks, [&](std::size_t j) {
      for (std::size_t k = j * block; k < std::min(count, (j + 1) * block); ++k) {
        const auto r = records(k);
        checkTerms(r.boundaryA.size(), r.coboundaryB.size());
        const std::size_t a = buffers[2 * j].write(r.boundaryA);
        const std::size_t b = buffers[2 * j + 1].write(r.coboundaryB);
        coded[k] = {{0, r.a, r.b, boundaryWord(r.boundaryA.size(), LogForm::coded),
                     coboundaryWord(r.coboundaryB.size(), LogForm::coded, r.dim)},
                    checkedBytes(a),
                    checkedBytes(b)};
      }
    });
    // The places in order, then the copies.
    std::vector<std::uint64_t> coboundaryPlaces(count);
    for (std::size_t k = 0; k < count; ++k) {
      coded[k].stored.boundaryPlace = m_boundaryBytes.place(coded[k].boundaryBytes);
      coboundaryPlaces[k] = m_coboundaryBytes.place(coded[k].coboundaryBytes);
    }
    // A block's chains of one stream lie one after the other there but where a chunk ends:
    // they are copied a run of consecutive places at a time.
    auto copyBlock = [&](LogBytes& stream, CodeBuffer& buffer, std::size_t first, std::size_t last,
                         const auto& placeOf, const auto& bytesOf) {
      const std::uint8_t* from = buffer.data();
      for (std::size_t k = first; k < last;) {
        std::size_t run = bytesOf(k);
        std::size_t end = k + 1;
        for (; end < last && placeOf(end) == placeOf(end - 1) + bytesOf(end - 1); ++end) run += bytesOf(end);
        std::memcpy(stream.at(placeOf(k)), from, run);
        from += run;
        k = end;
      }
      buffer = CodeBuffer();
    };
    parallelFor(blocks, [&](std::size_t j) {
      const std::size_t first = j * block;
      const std::size_t last = std::min(count, (j + 1) * block);
      copyBlock(
          m_boundaryBytes, buffers[2 * j], first, last, [&](std::size_t k) { return coded[k].stored.boundaryPlace; },
          [&](std::size_t k) { return std::size_t{coded[k].boundaryBytes}; });
      copyBlock(
          m_coboundaryBytes, buffers[2 * j + 1], first, last, [&](std::size_t k) { return coboundaryPlaces[k]; },
          [&](std::size_t k) { return std::size_t{coded[k].coboundaryBytes}; });
    });
    for (std::size_t k = 0; k < count; ++k) {
      m_records.push_back(coded[k].stored);
      m_coboundaryPlaces.push_back(coboundaryPlaces[k]);
    }
  }

 private:
  // A record's word of its boundaryA: the form in the top two bits, the terms below; that of
  // its coboundaryB: the dimension in the top two bits, the form in the two below, the terms
  // below those.
  static constexpr int boundaryFormShift = 30;
  static constexpr std::uint32_t boundaryTermsMask = (std::uint32_t{1} << boundaryFormShift) - 1;
  static constexpr int dimShift = 30;
  static constexpr int coboundaryFormShift = 28;
  static constexpr std::uint32_t coboundaryTermsMask = (std::uint32_t{1} << coboundaryFormShift) - 1;
  static std::uint32_t boundaryWord(std::size_t terms, LogForm form) {
    return static_cast<std::uint32_t>(terms) | static_cast<std::uint32_t>(form) << boundaryFormShift;
  }
  static std::uint32_t coboundaryWord(std::size_t terms, LogForm form, int dim) {
    return static_cast<std::uint32_t>(terms) | static_cast<std::uint32_t>(form) << coboundaryFormShift |
           static_cast<std::uint32_t>(dim) << dimShift;
  }
  static void checkTerms(std::size_t boundaryTerms, std::size_t coboundaryTerms) {
    if (boundaryTerms > boundaryTermsMask || coboundaryTerms > coboundaryTermsMask)
      throw std::length_error("AlgebraicLog: a chain of more than 2^28 terms");
  }
  static LogForm wordForm(const Chain<G>& chain) {
    for (const auto& entry : chain)
      if (!isUnit(entry.second)) return LogForm::wide;
    return LogForm::units;
  }
  static void writeWords(const Chain<G>& chain, LogForm form, std::uint8_t* out) {
    for (const auto& entry : chain) {
      if (form == LogForm::units) {
        const std::uint32_t word = Terms::unitWord(entry.first, entry.second);
        std::memcpy(out, &word, sizeof word);
        out += sizeof word;
        continue;
      }
      const std::uint32_t words[2] = {entry.first.code, Terms::coefficientWord(entry.second)};
      std::memcpy(out, words, sizeof words);
      out += sizeof words;
    }
  }

  // Chains coded one after the other, in room that grows as they come (not cleared: only
  // the bytes written are read).
  class CodeBuffer {
   public:
    const std::uint8_t* data() const { return m_data.get(); }
    // Appends a chain; its bytes.
    template <typename Entries>
    std::size_t write(const Entries& entries) {
      const std::size_t escapes = entries.escapes();
      const std::size_t room = chain_code::maxChainBytes(entries.size(), escapes) + chain_code::slack;
      if (m_capacity - m_used < room) {
        const std::size_t capacity = std::max(2 * m_capacity, m_used + room);
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
        if (m_used > 0) std::memcpy(grown.get(), m_data.get(), m_used);
        m_data = std::move(grown);
        m_capacity = capacity;
      }
      const std::size_t bytes =
          chain_code::writeChain<G, Scalar>(entries, escapes, chain_code::Header::uncounted, m_data.get() + m_used);
      m_used += bytes;
      return bytes;
    }

   private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
  };
  static std::uint32_t checkedBytes(std::size_t bytes) {
    if (bytes > UINT32_MAX - chain_code::slack) throw std::length_error("AlgebraicLog: a chain of more than 4 GiB");
    return static_cast<std::uint32_t>(bytes);
  }

  struct Stored {
    std::uint64_t boundaryPlace;  // in m_boundaryBytes
    G a;
    G b;
    std::uint32_t boundary;    // boundaryWord
    std::uint32_t coboundary;  // coboundaryWord
  };
  std::vector<Stored, LargeBlockAllocator<Stored>> m_records;
  LogBytes m_boundaryBytes;
  // Per record, the place of its coboundaryB in m_coboundaryBytes.
  std::vector<std::uint64_t, LargeBlockAllocator<std::uint64_t>> m_coboundaryPlaces;
  LogBytes m_coboundaryBytes;
  bool m_holdsCoboundaries = true;
};

#endif
