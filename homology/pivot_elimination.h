#ifndef VORREL_HOMOLOGY_PIVOT_ELIMINATION_H
#define VORREL_HOMOLOGY_PIVOT_ELIMINATION_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "algebra/z2_scalar.h"
#include "homology/radix_sort.h"
#include "run/large_block_allocator.h"

// Sparse elimination of one boundary matrix against its pivots taken so far, column by
// column as the pivots are chosen (left-looking): a column or row is brought up to date
// only when it is needed, from its original terms and the pivots' factors, instead of
// every pivot updating every column and row it meets. The work is that of the updates'
// arithmetic alone, and the part of the matrix not yet reached is never stored filled in.

// One term of a column or row, by the slot of its generator.
template <typename S>
struct SlotTerm {
  std::uint32_t slot;
  S coef;
};

// How a factor holds its terms: one word a term where every coefficient is a unit
// (UnitTermWords), else one word a term where every coefficient and slot is small
// (SmallTermWords), else coded (CodedTerms). Over Z2 every factor takes a word a term.
// Integer factors of noisy 3-D levels mostly hold coefficients other than units, mostly in
// -128 .. 127: small words halve their memory and the words read per term; the factors with
// larger ones (nearly half the terms of the noisiest levels) are coded. The forms only
// store the terms: they read back as put.
enum class TermForm : std::uint32_t { units, small, coded };

// Calls read with the form as a constant (std::integral_constant): code that reads a
// factor's terms is made once per form instead of choosing one per term.
template <typename Read>
decltype(auto) withTermForm(TermForm form, const Read& read) {
  switch (form) {
    case TermForm::units:
      return read(std::integral_constant<TermForm, TermForm::units>());
    case TermForm::small:
      return read(std::integral_constant<TermForm, TermForm::small>());
    default:
      return read(std::integral_constant<TermForm, TermForm::coded>());
  }
}

// The words of a form that a scalar does not have: no term fits them.
template <typename S>
struct NoTermWords {
  static bool fits(std::uint32_t, const S&) { return false; }
  static std::uint32_t word(std::uint32_t, const S&) { return 0; }
  static std::uint32_t slot(std::uint32_t) { return 0; }
  static S coef(std::uint32_t) { return S(); }
};

// How a factor holds a term whose coefficient is a unit: in one 32-bit word with its slot.
// Integers keep the sign in the lowest bit (slots below 2^31); over Z2 the word is the
// slot. Other scalars have no such words: all their terms are coded.
template <typename S>
struct UnitTermWords : NoTermWords<S> {};
template <>
struct UnitTermWords<int> {
  static bool fits(std::uint32_t slot, int coef) { return slot < (1u << 31) && (coef == 1 || coef == -1); }
  static std::uint32_t word(std::uint32_t slot, int coef) { return slot << 1 | static_cast<std::uint32_t>(coef < 0); }
  static std::uint32_t slot(std::uint32_t word) { return word >> 1; }
  static int coef(std::uint32_t word) { return 1 - 2 * static_cast<int>(word & 1u); }
};
template <>
struct UnitTermWords<quorl::vectalg::Z2Scalar> {
  using Z2 = quorl::vectalg::Z2Scalar;
  static bool fits(std::uint32_t, Z2 coef) { return coef.value() == 1u; }
  static std::uint32_t word(std::uint32_t slot, Z2) { return slot; }
  static std::uint32_t slot(std::uint32_t word) { return word; }
  static Z2 coef(std::uint32_t) { return Z2(1); }
};

// How a factor holds an integer term of a slot below 2^24 and a coefficient in -128 .. 127:
// in one 32-bit word, the slot above the coefficient's low byte. Other scalars have none.
template <typename S>
struct SmallTermWords : NoTermWords<S> {};
template <>
struct SmallTermWords<int> {
  static bool fits(std::uint32_t slot, int coef) { return slot < (1u << 24) && coef >= -128 && coef <= 127; }
  static std::uint32_t word(std::uint32_t slot, int coef) { return slot << 8 | static_cast<std::uint8_t>(coef); }
  static std::uint32_t slot(std::uint32_t word) { return word >> 8; }
  // The low byte sign-extended.
  static int coef(std::uint32_t word) { return (static_cast<int>(word & 0xffu) ^ 0x80) - 0x80; }
};

// How coded terms hold a coefficient: an integer in a byte, -128 standing for one in the
// words after the bytes; any other scalar in the words after the bytes.
template <typename S>
struct CoefficientCode {
  static constexpr bool inBytes = false;
  static constexpr std::size_t words = (sizeof(S) + 3) / 4;
};
template <>
struct CoefficientCode<int> {
  static constexpr bool inBytes = true;
  static constexpr std::size_t words = 1;
  static constexpr int escape = -128;
  static bool fits(int coef) { return coef > escape && coef <= 127; }
};

// The coded terms of a factor: a byte a term of the step from the slot before (from 0 for
// the first), 255 standing for a slot in the words after the bytes; then (integers) a byte a
// term of the coefficient (see CoefficientCode); then, from the next word on, the slots and
// the coefficients that did not fit their bytes, in term order. The slots of a factor ascend,
// mostly by steps below 255, and most coefficients of noise fit a byte even in the factors
// where some do not: two bytes a term and a word an escape, where such factors took two
// words a term. The terms are read in order, the words of a factor and the word after them.
template <typename S>
struct CodedTerms {
  using Code = CoefficientCode<S>;
  static constexpr std::uint32_t farStep = 255;
  static constexpr std::size_t bytesPerTerm = Code::inBytes ? 2 : 1;
  // Words of the bytes of n terms.
  static constexpr std::size_t byteWords(std::size_t n) { return (bytesPerTerm * n + 3) / 4; }

  class Reader {
   public:
    Reader() = default;
    Reader(const std::uint32_t* words, std::size_t n)
        : m_steps(reinterpret_cast<const std::uint8_t*>(words)), m_coefs(m_steps + n), m_escapes(words + byteWords(n)) {}
    // The next term; there must be one.
    SlotTerm<S> next() {
      const std::uint32_t step = *m_steps++;
      const bool far = step == farStep;
      m_slot = far ? *m_escapes : m_slot + step;
      m_escapes += far;
      S coef;
      if constexpr (Code::inBytes) {
        const int small = static_cast<std::int8_t>(*m_coefs++);
        int escaped;
        std::memcpy(&escaped, m_escapes, sizeof escaped);
        const bool wide = small == Code::escape;
        // By masks: coded factors escape many coefficients, in no order a branch would learn.
        const int mask = -static_cast<int>(wide);
        coef = (escaped & mask) | (small & ~mask);
        m_escapes += wide;
      } else {
        std::memcpy(static_cast<void*>(&coef), m_escapes, sizeof coef);
        m_escapes += Code::words;
      }
      return {m_slot, coef};
    }

   private:
    const std::uint8_t* m_steps = nullptr;
    const std::uint8_t* m_coefs = nullptr;
    const std::uint32_t* m_escapes = nullptr;
    std::uint32_t m_slot = 0;
  };

  // The words of terms whose coefficients are `scale` times theirs (which must not overflow).
  static std::size_t wordsOf(const std::vector<SlotTerm<S>>& terms, S scale) {
    std::size_t escapes = 0;
    std::uint32_t previous = 0;
    for (const SlotTerm<S>& t : terms) {
      escapes += t.slot - previous >= farStep;
      previous = t.slot;
      if constexpr (Code::inBytes)
        escapes += !Code::fits(scale * t.coef);
      else
        escapes += Code::words;
    }
    return byteWords(terms.size()) + escapes;
  }
  // Writes those terms to `out`, wordsOf words.
  static void write(const std::vector<SlotTerm<S>>& terms, S scale, std::uint32_t* out) {
    const std::size_t n = terms.size();
    auto* steps = reinterpret_cast<std::uint8_t*>(out);
    std::uint8_t* coefs = steps + n;
    std::uint32_t* escapes = out + byteWords(n);
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t slot = terms[k].slot;
      const std::uint32_t step = slot - previous;
      previous = slot;
      if (step < farStep) {
        steps[k] = static_cast<std::uint8_t>(step);
      } else {
        steps[k] = static_cast<std::uint8_t>(farStep);
        *escapes++ = slot;
      }
      const S coef = scale * terms[k].coef;
      if constexpr (Code::inBytes) {
        if (Code::fits(coef)) {
          coefs[k] = static_cast<std::uint8_t>(static_cast<std::int8_t>(coef));
          continue;
        }
        coefs[k] = static_cast<std::uint8_t>(static_cast<std::int8_t>(Code::escape));
      }
      std::memcpy(escapes, &coef, sizeof coef);
      escapes += Code::words;
    }
  }
};

// The terms of one factor, as the factors hold them, in one of the forms of TermForm.
template <typename S>
class FactorTerms {
 public:
  static_assert(std::is_trivially_copyable<S>::value, "coefficients are copied as words");
  // The count word holds the form in its two top bits.
  static constexpr unsigned formShift = 30;
  static constexpr std::uint32_t maxTerms = 1u << formShift;  // exclusive

  FactorTerms() = default;
  FactorTerms(const std::uint32_t* words, std::uint32_t countWord) : m_words(words), m_count(countWord) {}

  static std::uint32_t countWord(std::size_t terms, TermForm form) {
    return static_cast<std::uint32_t>(terms) | static_cast<std::uint32_t>(form) << formShift;
  }

  std::size_t size() const { return m_count & (maxTerms - 1); }
  TermForm form() const { return static_cast<TermForm>(m_count >> formShift); }
  const std::uint32_t* words() const { return m_words; }
  std::uint32_t countWord() const { return m_count; }

  // The terms of a word a term, by their index.
  template <TermForm form>
  static std::uint32_t slotAt(const std::uint32_t* words, std::size_t k) {
    static_assert(form != TermForm::coded, "coded terms are read in order");
    if constexpr (form == TermForm::units) return UnitTermWords<S>::slot(words[k]);
    return SmallTermWords<S>::slot(words[k]);
  }
  template <TermForm form>
  static S coefAt(const std::uint32_t* words, std::size_t k) {
    static_assert(form != TermForm::coded, "coded terms are read in order");
    if constexpr (form == TermForm::units) return UnitTermWords<S>::coef(words[k]);
    return SmallTermWords<S>::coef(words[k]);
  }

  // Reads the terms in order, of any form.
  class Reader {
   public:
    explicit Reader(const FactorTerms& terms) : m_form(terms.form()), m_words(terms.words()) {
      if (m_form == TermForm::coded) m_coded = typename CodedTerms<S>::Reader(m_words, terms.size());
    }
    // The next term; there must be one.
    SlotTerm<S> next() {
      if (m_form == TermForm::coded) return m_coded.next();
      const std::uint32_t word = *m_words++;
      if (m_form == TermForm::units) return {UnitTermWords<S>::slot(word), UnitTermWords<S>::coef(word)};
      return {SmallTermWords<S>::slot(word), SmallTermWords<S>::coef(word)};
    }

   private:
    TermForm m_form;
    const std::uint32_t* m_words;
    typename CodedTerms<S>::Reader m_coded;
  };
  Reader reader() const { return Reader(*this); }

 private:
  const std::uint32_t* m_words = nullptr;
  std::uint32_t m_count = 0;
};

// The pivots of one matrix in the order taken: per pivot its row and column slots and
// the pivot's column and row at the time it was taken, each scaled so that the pivot
// entry is 1. The columns and the rows are two streams of terms (a column's elimination
// reads columns only), each kept in chunks, so that the factors can be freed chunk by
// chunk while they are copied out; a chunk never grows past its first block, so the terms
// of a pivot stay where they are until their chunk is released. A pivot's row may be set
// after its column, by another thread, while later pivots are added.
template <typename S>
class PivotFactors {
 public:
  using Term = SlotTerm<S>;
  using Terms = FactorTerms<S>;

  // Room for n pivots: no pivot moves while fewer are added.
  void reserve(std::size_t n) {
    m_pivots.reserve(n);
    m_rowOf.resize(n);
  }
  std::size_t size() const { return m_pivots.size(); }
  std::size_t terms() const { return m_columns.terms + m_rows.terms; }
  std::uint32_t row(std::size_t p) const { return m_pivots[p].row; }
  std::uint32_t column(std::size_t p) const { return m_pivots[p].column; }
  Terms columnOf(std::size_t p) const { return m_columns.at(m_pivots[p].terms); }
  std::size_t columnTerms(std::size_t p) const { return columnOf(p).size(); }
  Terms rowOf(std::size_t p) const { return m_rows.at(m_rowOf[p]); }
  std::size_t rowTerms(std::size_t p) const { return rowOf(p).size(); }

  // Appends a pivot with its column (by row slot) multiplied by scale; its row is empty.
  void add(std::uint32_t row, std::uint32_t column, const std::vector<Term>& columnTerms, S scale) {
    m_pivots.push_back({row, column, m_columns.append(columnTerms, scale)});
  }
  // Sets the row (by column slot) of pivot p, multiplied by scale.
  void setRow(std::size_t p, const std::vector<Term>& rowTerms, S scale) { m_rowOf[p] = m_rows.append(rowTerms, scale); }
  // Frees the column and row chunks before those of pivot p; their pivots must not be
  // read again.
  void releaseBefore(std::size_t p) {
    m_columns.releaseBefore(m_pivots[p].terms.chunk);
    m_rows.releaseBefore(m_rowOf[p].chunk);
  }

 private:
  // The chunks of a stream double from firstChunkWords to chunkWords: a stream of few terms
  // holds a small block of the heap, not a large block whose first huge page it touches.
  static constexpr std::size_t firstChunkWords = std::size_t{1} << 14;
  static constexpr std::size_t chunkWords = std::size_t{1} << 21;
  struct Span {
    std::uint32_t chunk;
    std::uint32_t offset;
    std::uint32_t count;  // FactorTerms' count word, with the form
  };
  struct Pivot {
    std::uint32_t row;
    std::uint32_t column;
    Span terms;
  };
  // A block filled by plain writes: appending costs no capacity check per term. The words
  // come from LargeBlockAllocator, so that a large chunk released goes back to the system at
  // once: from the heap, the factors of a noisy level stayed held beside the log they were
  // copied to.
  struct FreeChunkWords {
    std::size_t capacity = 0;
    void operator()(std::uint32_t* words) const { LargeBlockAllocator<std::uint32_t>().deallocate(words, capacity); }
  };
  using ChunkWords = std::unique_ptr<std::uint32_t, FreeChunkWords>;
  struct Chunk {
    ChunkWords words;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  // On cache lines of its own: the columns and the rows may be written by two threads.
  struct alignas(64) Stream {
    std::vector<Chunk> chunks;
    std::size_t terms = 0;
    std::size_t released = 0;  // chunks freed

    Span append(const std::vector<Term>& from, S scale) {
      const std::size_t n = from.size();
      if (n >= Terms::maxTerms) throw std::length_error("PivotFactors: a factor of 2^30 terms or more");
      bool units = true;
      bool small = true;
      bool overflowed = false;
      for (std::size_t k = 0; k < n; ++k) {
        S coef;
        overflowed |= productOverflows(scale, from[k].coef, coef);
        units &= UnitTermWords<S>::fits(from[k].slot, coef);
        small &= SmallTermWords<S>::fits(from[k].slot, coef);
      }
      throwIfOverflowed(overflowed);
      const TermForm form = units ? TermForm::units : small ? TermForm::small : TermForm::coded;
      const std::size_t words = form == TermForm::coded ? CodedTerms<S>::wordsOf(from, scale) : n;
      // A chunk keeps a word free after its last factor, which reading coded terms may touch.
      if (chunks.empty() || chunks.back().capacity - chunks.back().size < words + 1) {
        const std::size_t capacity =
            std::max(std::min(chunkWords, firstChunkWords << std::min<std::size_t>(chunks.size(), 7)), words + 1);
        ChunkWords block(LargeBlockAllocator<std::uint32_t>().allocate(capacity), FreeChunkWords{capacity});
        // Mapped at once on the threads the scheduler has free: the side that fills the
        // chunk is on the longest path of a noisy level, and faulted each of its huge pages
        // in on its own (a tenth of its time).
        if (capacity * sizeof(std::uint32_t) >= largeBlockBytes)
          populateLargeBlock(block.get(), capacity * sizeof(std::uint32_t));
        chunks.push_back({std::move(block), 0, capacity});
      }
      Chunk& to = chunks.back();
      const Span span{static_cast<std::uint32_t>(chunks.size() - 1), static_cast<std::uint32_t>(to.size),
                      Terms::countWord(n, form)};
      std::uint32_t* out = to.words.get() + to.size;
      switch (form) {
        case TermForm::units:
          for (std::size_t k = 0; k < n; ++k) out[k] = UnitTermWords<S>::word(from[k].slot, scale * from[k].coef);
          break;
        case TermForm::small:
          for (std::size_t k = 0; k < n; ++k) out[k] = SmallTermWords<S>::word(from[k].slot, scale * from[k].coef);
          break;
        case TermForm::coded:
          CodedTerms<S>::write(from, scale, out);
          break;
      }
      to.size += words;
      terms += n;
      return span;
    }
    Terms at(const Span& span) const { return Terms(chunks[span.chunk].words.get() + span.offset, span.count); }
    void releaseBefore(std::size_t chunk) {
      for (; released < chunk; ++released) chunks[released] = Chunk();
    }
  };
  alignas(64) std::vector<Pivot> m_pivots;
  alignas(64) std::vector<Span> m_rowOf;  // by pivot
  Stream m_columns;
  Stream m_rows;
};

// A set of pivot indices, as bits in a tree of 64-bit words (each word of a level
// summarises 64 words of the level below), from which the elimination takes the smallest
// at or after a position. An insertion or removal is a few word operations, and the next
// index after the one just taken is mostly in the same bottom word: one read, where a walk
// from the root or a binary heap reads entries that depend on each other.
class PivotQueue {
 public:
  static constexpr std::size_t none = ~std::size_t{0};

  // The levels lie in one block, bottom first, found by offsets in a fixed array: no
  // vector of vectors to read through on each level's step.
  void resize(std::size_t n) {
    std::size_t sizes[maxLevels] = {};
    m_depth = 0;
    std::size_t total = 0;
    do {
      n = std::max<std::size_t>((n + 63) / 64, 1);
      sizes[m_depth++] = n;
      total += n;
    } while (n > 1);
    m_words.assign(total, 0);
    std::size_t at = 0;
    for (std::size_t level = 0; level < m_depth; ++level) {
      m_start[level] = at;
      m_sizes[level] = sizes[level];
      at += sizes[level];
    }
  }
  bool empty() const { return m_depth == 0 || m_words[m_start[m_depth - 1]] == 0; }
  bool contains(std::size_t v) const { return (m_words[v >> 6] >> (v & 63) & 1) != 0; }
  // Sets the bit on every level: an upper word is mostly at hand, and a branch on whether
  // the word below was empty would mostly be mispredicted.
  void push(std::size_t v) {
    std::uint64_t* words = m_words.data();
    for (std::size_t level = 0; level < m_depth; ++level) {
      words[m_start[level] + (v >> 6)] |= std::uint64_t{1} << (v & 63);
      v >>= 6;
    }
  }
  // Removes an index of the set.
  void remove(std::size_t v) {
    std::uint64_t* words = m_words.data();
    for (std::size_t level = 0; level < m_depth; ++level) {
      std::uint64_t& word = words[m_start[level] + (v >> 6)];
      word &= ~(std::uint64_t{1} << (v & 63));
      if (word != 0) return;
      v >>= 6;
    }
  }
  // The smallest index at or after from; none when there is none.
  std::size_t smallestFrom(std::size_t from) const {
    // Up to the first level whose word at the position holds a bit at or after it (bit
    // `at` of a level stands for word `at` of the level below), then down that bit's words.
    const std::uint64_t* words = m_words.data();
    std::size_t level = 0;
    std::size_t at = from;
    while (true) {
      if (level == m_depth) return none;
      const std::size_t w = at >> 6;
      if (w < m_sizes[level]) {
        const std::uint64_t word = words[m_start[level] + w] & (~std::uint64_t{0} << (at & 63));
        if (word != 0) {
          at = (w << 6) | static_cast<std::size_t>(__builtin_ctzll(word));
          break;
        }
      }
      at = w + 1;
      ++level;
    }
    while (level-- > 0) at = (at << 6) | static_cast<std::size_t>(__builtin_ctzll(words[m_start[level] + at]));
    return at;
  }

 private:
  // 64^11 indices exceed any size_t.
  static constexpr std::size_t maxLevels = 11;
  std::vector<std::uint64_t> m_words;
  std::size_t m_start[maxLevels] = {};
  std::size_t m_sizes[maxLevels] = {};
  std::size_t m_depth = 0;
};

// A sparse vector over the slots of one dimension being brought up to date: terms are
// summed in a dense array that also holds the pivot of each slot (one read per term), and
// every slot that holds a pivot waits in a queue of pivot indices while its sum is not 0,
// until its pivot clears it (each pivot's factor has terms only at its own slot and at
// slots of later pivots or of none, so the pivots are applied in the order taken); a sum
// that cancels before its pivot is reached leaves the queue. A slot whose sum is 0 counts as
// untouched: one that cancels and comes back is listed twice, which draining absorbs.
// Only slots without a pivot are listed for draining: elimination leaves every pivot's
// slot at 0, so a sum that touched one must be eliminated before it is drained.
//
// The elimination is bound by memory latency (each pivot's factor lies anywhere in the
// factors taken so far), so a pivot's record is fetched ahead when its slot is first
// touched, and the factor of the pivot next in the queue while the current one is applied.
// The slots a factor adds to are mostly at hand (they lie near those of the pivots just
// applied), so they are not fetched ahead.
template <typename S>
class alignas(64) EliminationScatter {
 public:
  using Term = SlotTerm<S>;

  // Slots 0 .. n - 1 without pivots, and pivots 0 .. pivots - 1.
  void resize(std::size_t n, std::size_t pivots) {
    m_slotsOf.assign(n, Slot{S(0), -1});
    m_factorOf.clear();
    m_factorOf.reserve(pivots);
    m_factors = m_factorOf.data();
    m_pivots = 0;
    m_queue.resize(pivots);
  }
  // The same over the pivots of owner, which are given to this sum one by one (takePivot)
  // while the owner goes on taking more, on another thread.
  void resizeSharing(std::size_t n, std::size_t pivots, const EliminationScatter& owner) {
    m_slotsOf.assign(n, Slot{S(0), -1});
    m_factorOf = std::vector<Factor>();
    m_factors = owner.m_factors;
    m_pivots = 0;
    m_queue.resize(pivots);
  }
  void release() {
    m_slotsOf = std::vector<Slot>();
    m_factorOf = std::vector<Factor>();
    m_factors = nullptr;
    m_touched = std::vector<std::uint32_t>();
    m_sortRoom = std::vector<Term>();
    m_queue = PivotQueue();
  }
  // Gives slot the next pivot, whose factor's terms stay where they are while the sum is used.
  void setPivot(std::uint32_t slot, const FactorTerms<S>& terms) {
    m_slotsOf[slot].pivot = static_cast<int>(m_pivots++);
    m_factorOf.push_back({terms.words(), slot, terms.countWord()});
  }
  // A sum sharing its owner's pivots: gives the owner's next pivot its slot here.
  void takePivot() {
    m_slotsOf[m_factors[m_pivots].slot].pivot = static_cast<int>(m_pivots);
    ++m_pivots;
  }
  std::size_t pivots() const { return m_pivots; }
  std::uint32_t slotOf(std::size_t p) const { return m_factors[p].slot; }

  void add(std::uint32_t slot, S v) {
    Slot& s = m_slotsOf[slot];
    if (s.value != S(0)) {
      s.value = checkedSum(s.value, v);
      if (s.value == S(0) && s.pivot >= 0) m_queue.remove(static_cast<std::size_t>(s.pivot));
      return;
    }
    s.value = v;
    if (s.pivot < 0) {
      m_touched.push_back(slot);
      return;
    }
    __builtin_prefetch(&m_factors[static_cast<std::size_t>(s.pivot)]);
    m_queue.push(static_cast<std::size_t>(s.pivot));
  }

  // Clears the slot of every pivot, in pivot order, by subtracting the multiple of the
  // pivot's factor that cancels it. A factor adds only to slots of later pivots (its own
  // slot cancels), so the next pivot is the smallest after the one applied.
  void eliminate() {
    if (m_queue.empty()) return;
    std::size_t p = m_queue.smallestFrom(0);
    do {
      m_queue.remove(p);
      const Factor& f = m_factors[p];
      const std::size_t next = m_queue.smallestFrom(p + 1);
      if (next != PivotQueue::none) {
        const Factor& ahead = m_factors[next];
        __builtin_prefetch(ahead.words);
        if (ahead.terms().size() > 16) __builtin_prefetch(ahead.words + 16);
      }
      // A queued pivot's sum is not 0 (a sum that cancels leaves the queue). The next
      // pivot is the least of the one found ahead, if this factor kept it, and those it queued.
      const S v = m_slotsOf[f.slot].value;
      const std::size_t queued =
          withTermForm(f.terms().form(), [&](auto form) { return subtract<decltype(form)::value>(f, v); });
      p = next == PivotQueue::none || m_queue.contains(next) ? std::min(next, queued)
                                                             : m_queue.smallestFrom(p + 1);
    } while (p != PivotQueue::none);
  }

  // Moves the non-zero terms into out in ascending slot order and clears the sum. Most
  // slots summed are cleared pivots: only the others are sorted.
  void drain(std::vector<Term>& out) {
    // Every listed slot is written and only a non-zero one kept: a branch on the value
    // would mostly be mispredicted.
    out.resize(m_touched.size());
    std::size_t kept = 0;
    for (const std::uint32_t slot : m_touched) {
      S& value = m_slotsOf[slot].value;
      out[kept] = {slot, value};
      kept += value != S(0);
      value = S(0);
    }
    out.resize(kept);
    m_touched.clear();
    // The slots kept are distinct: a radix sort gives the one order, faster than comparisons.
    sortByDistinctKeys(out, m_sortRoom, [](const Term& t) { return t.slot; });
  }

 private:
  struct Slot {
    S value;
    int pivot;  // -1: none
  };
  struct Factor {
    const std::uint32_t* words;
    std::uint32_t slot;
    std::uint32_t count;  // FactorTerms' count word, with the form
    FactorTerms<S> terms() const { return FactorTerms<S>(words, count); }
  };
  // Adds -v times factor f, 64 terms at a time: the sums first, without a branch on their
  // values (which would mostly be mispredicted), noting by bit the slots whose sum starts
  // or cancels; then those slots are listed, queued or unqueued as add does. A factor's
  // slots are distinct, so this is add term by term.
  template <TermForm form>
  std::size_t subtract(const Factor& f, S v) {
    using Terms = FactorTerms<S>;
    std::size_t least = PivotQueue::none;
    const std::size_t count = f.terms().size();
    const std::uint32_t* words = f.words;
    // Coded terms are read in order, 64 at a time, into these.
    typename CodedTerms<S>::Reader reader;
    if constexpr (form == TermForm::coded) reader = typename CodedTerms<S>::Reader(words, count);
    std::uint32_t codedSlots[form == TermForm::coded ? 64 : 1];
    S codedCoefs[form == TermForm::coded ? 64 : 1];
    for (std::size_t from = 0; from < count; from += 64) {
      const std::size_t end = std::min<std::size_t>(count, from + 64);
      if constexpr (form == TermForm::coded) {
        for (std::size_t k = 0; k < end - from; ++k) {
          const SlotTerm<S> term = reader.next();
          codedSlots[k] = term.slot;
          codedCoefs[k] = term.coef;
        }
      }
      auto slotOf = [&](std::size_t k) {
        if constexpr (form == TermForm::coded)
          return codedSlots[k - from];
        else
          return Terms::template slotAt<form>(words, k);
      };
      auto coefOf = [&](std::size_t k) {
        if constexpr (form == TermForm::coded)
          return codedCoefs[k - from];
        else
          return Terms::template coefAt<form>(words, k);
      };
      std::uint64_t started = 0;
      std::uint64_t cancelled = 0;
      std::uint64_t pivots = 0;
      std::uint64_t own = 0;  // the factor's pivot, taken off the queue already
      bool overflowed = false;
      for (std::size_t k = from; k < end; ++k) {
        const std::uint32_t slot = slotOf(k);
        Slot& s = m_slotsOf[slot];
        const S before = s.value;
        overflowed |= eliminationOverflows(before, v, coefOf(k), s.value);
        const int bit = static_cast<int>(k - from);
        started |= std::uint64_t{before == S(0)} << bit;
        cancelled |= std::uint64_t{s.value == S(0)} << bit;
        pivots |= std::uint64_t{s.pivot >= 0} << bit;
        own |= std::uint64_t{slot == f.slot} << bit;
      }
      throwIfOverflowed(overflowed);
      // A term that left its sum at 0 changed nothing.
      const std::uint64_t unchanged = started & cancelled;
      started &= ~unchanged;
      cancelled &= pivots & ~(unchanged | own);
      // The slot of the lowest bit's term, and the pivot of that slot.
      auto slotAt = [&](std::uint64_t bits) { return slotOf(from + static_cast<std::size_t>(__builtin_ctzll(bits))); };
      auto pivotAt = [&](std::uint64_t bits) { return static_cast<std::size_t>(m_slotsOf[slotAt(bits)].pivot); };
      for (std::uint64_t bits = started & ~pivots; bits != 0; bits &= bits - 1) m_touched.push_back(slotAt(bits));
      for (std::uint64_t bits = started & pivots; bits != 0; bits &= bits - 1) {
        const std::size_t pivot = pivotAt(bits);
        __builtin_prefetch(&m_factors[pivot]);
        m_queue.push(pivot);
        least = std::min(least, pivot);
      }
      for (std::uint64_t bits = cancelled; bits != 0; bits &= bits - 1) m_queue.remove(pivotAt(bits));
    }
    return least;
  }

  std::vector<Slot> m_slotsOf;
  std::vector<Factor> m_factorOf;  // by pivot, reserved: they never move
  const Factor* m_factors = nullptr;  // m_factorOf's, or those of the sum shared
  std::size_t m_pivots = 0;
  std::vector<std::uint32_t> m_touched;
  std::vector<Term> m_sortRoom;
  PivotQueue m_queue;
};

#endif
