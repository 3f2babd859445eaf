#ifndef VORREL_HOMOLOGY_CHAIN_CODE_H
#define VORREL_HOMOLOGY_CHAIN_CODE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "algebra/z2_scalar.h"
#include "homology/chain.h"

// The bytes of one chain of cells, written at once and read entry by entry.
//
// Each entry is a token made of the difference of its cell code to the previous entry's (to
// 0 for the first), folded as a step across the lowest coordinate field: the rows r of the
// fields above and the signed column step x (the difference is r * 2^fieldBits + x, x in
// -2^(fieldBits-1) .. 2^(fieldBits-1) - 1), as the number f = 3 zigzag(x) + r for r < 2 and
// f = 3 ((r - 2) 2^fieldBits + zigzag(x)) + 2 for the others. The cells of a cycle follow
// each other a row or two apart and a few columns aside: about a byte per entry, where the
// plain difference takes three for a step of a row. Integer coefficients +1 and -1 are
// folded into the token (3 f, 3 f + 1), any other follows it as a value of its own (3 f + 2,
// then the coefficient zigzagged); Z2 coefficients are 1 and take nothing. The code
// difference wraps, so codes in any order come back, ascending ones in the fewest bytes.
//
// A chain is its number of entries and (integer coefficients) of escaped coefficients, as
// varints, then a length code of 2 bits per value (1, 2, 3 or 5 bytes), then the values
// little-endian. A chain whose number of entries its owner keeps leaves it out (uncounted).
// The lengths come from the codes, not from the bytes before: reading a value does not wait
// for the previous one, as it would with a varint per value (about three times the cost).
namespace chain_code {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "values are moved as little-endian words");

// Every value is below 2^40 and every varint of a header below 2^35: at most five bytes,
// moved by one 8-byte load or store; the length codes are read by 8-byte loads too. Buffers
// keep `slack` bytes beyond their data for that.
inline constexpr std::size_t slack = 7;

inline unsigned significantBits(std::uint64_t v) { return 64u - static_cast<unsigned>(__builtin_clzll(v | 1)); }

inline std::size_t varintBytes(std::uint64_t v) { return (significantBits(v) + 6) / 7; }

inline std::uint8_t* writeVarint(std::uint64_t v, std::uint8_t* out) {
  const std::size_t n = varintBytes(v);
  std::uint64_t x = (v & 0x7f) | ((v << 1) & 0x7f00) | ((v << 2) & 0x7f0000) | ((v << 3) & 0x7f000000) |
                    ((v << 4) & 0x7f00000000);
  x |= 0x8080808080ull & ((std::uint64_t{1} << (8 * (n - 1))) - 1);
  std::memcpy(out, &x, sizeof x);
  return out + n;
}

inline std::uint64_t readVarint(const std::uint8_t*& p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  // The last byte of a varint is the first without its high bit.
  const unsigned n = static_cast<unsigned>(__builtin_ctzll(~x & 0x8080808080ull)) / 8 + 1;
  p += n;
  x &= (std::uint64_t{1} << (8 * n)) - 1;
  return (x & 0x7f) | ((x >> 1) & 0x3f80) | ((x >> 2) & 0x1fc000) | ((x >> 3) & 0xfe00000) |
         ((x >> 4) & 0x7f0000000);
}

// A value's length code: 0, 1, 2 for 1, 2, 3 bytes, 3 for 5.
inline unsigned lengthCode(std::uint64_t v) {
  const unsigned code = (significantBits(v) - 1) / 8;
  return code < 3 ? code : 3;
}

// Bytes and bit masks of a value by its length code.
inline constexpr std::uint8_t valueBytes[4] = {1, 2, 3, 5};
inline constexpr std::uint64_t valueMasks[4] = {0xff, 0xffff, 0xffffff, 0xffffffffff};

inline std::uint32_t zigzag(int v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  return (u << 1) ^ (v < 0 ? ~std::uint32_t{0} : 0u);
}

inline int unzigzag(std::uint32_t u) {
  const std::uint32_t v = (u >> 1) ^ (~(u & 1u) + 1u);
  int result;
  std::memcpy(&result, &v, sizeof result);
  return result;
}

// Whether a cell type has coordinate fields, which this code is for; plain numbers (the rows
// of a matrix's columns) are coded by row_code.h.
template <typename Cell, typename = void>
inline constexpr bool hasCoordinateFields = false;
template <typename Cell>
inline constexpr bool hasCoordinateFields<Cell, std::void_t<decltype(Cell::fieldBits)>> = true;

// A code difference as rows and column step (see above), and back; below 3 * 2^32. Both
// without branches: rows of 0, 1 and 2 come about equally often.
template <typename Cell>
inline std::uint64_t foldedStep(std::uint32_t delta) {
  static_assert(hasCoordinateFields<Cell>, "plain numbers are coded by row_code.h");
  constexpr int bits = Cell::fieldBits;
  constexpr std::uint32_t mask = (1u << bits) - 1u;
  const std::uint32_t low = delta & mask;
  // A low field of half or more is a step back from the next row.
  const std::uint32_t back = low >> (bits - 1);
  const std::uint32_t rows = (delta >> bits) + back;
  // zigzag of the signed step: 2 x for x >= 0, -2 x - 1 below.
  const std::uint32_t column = ((low << 1) ^ (0u - back)) & mask;
  const std::uint32_t kind = rows < 2 ? rows : 2u;
  return 3 * ((std::uint64_t{rows - kind} << bits) | column) + kind;
}

// The difference back from a folded step given as 3 quotient + kind.
template <typename Cell>
inline std::uint32_t unfoldedStep(std::uint64_t quotient, std::uint32_t kind) {
  constexpr int bits = Cell::fieldBits;
  constexpr std::uint32_t mask = (1u << bits) - 1u;
  const std::uint32_t column = static_cast<std::uint32_t>(quotient) & mask;
  const std::uint32_t rows = static_cast<std::uint32_t>(quotient >> bits) + kind;
  const std::uint32_t step = (column >> 1) ^ (0u - (column & 1u));  // the signed step, wrapped
  return (rows << bits) + step;
}

template <typename S>
inline constexpr bool z2Coefficients = std::is_same<S, quorl::vectalg::Z2Scalar>::value;

// Integer token kinds, the token's value modulo 3.
inline constexpr std::uint64_t plusOne = 0;
inline constexpr std::uint64_t minusOne = 1;
inline constexpr std::uint64_t escaped = 2;

// Whether a chain's bytes begin with its number of entries.
enum class Header { counted, uncounted };

// The values of a chain in order: of a range of entries (cell, coefficient) in any order.
template <typename Cell, typename S, typename Entries, typename Put>
void forEachValue(const Entries& chain, Put&& put) {
  static_assert(z2Coefficients<S> || std::is_same<S, int>::value, "coefficients are Z2's or int");
  std::uint32_t previous = 0;
  for (const auto& entry : chain) {
    const std::uint64_t delta = foldedStep<Cell>(entry.first.code - previous);
    previous = entry.first.code;
    if constexpr (z2Coefficients<S>) {
      put(delta);
    } else {
      // Signs of units alternate unpredictably along a chain: no branch on them.
      const int v = entry.second;
      const bool unit = v == 1 || v == -1;
      put(3 * delta + (unit ? (v < 0 ? minusOne : plusOne) : escaped));
      if (!unit) put(zigzag(v));
    }
  }
}

// Bytes that a chain of `entries` entries, `escapes` of them with an escaped coefficient,
// takes at most.
inline constexpr std::size_t maxChainBytes(std::size_t entries, std::size_t escapes) {
  return 10 + (entries + escapes + 3) / 4 + 5 * (entries + escapes);
}

// Writes a chain (a range of entries with size()) whose number of escaped coefficients is
// known, in one pass over its entries, to `out`, which has room for maxChainBytes and slack
// bytes more (beyond the bytes written, zeros may be written). Returns the bytes written.
template <typename Cell, typename S, typename Entries>
std::size_t writeChain(const Entries& chain, std::size_t escapes, Header header, std::uint8_t* out) {
  if constexpr (z2Coefficients<S>) escapes = 0;
  std::uint8_t* const first = out;
  if (header == Header::counted) out = writeVarint(chain.size(), out);
  if constexpr (!z2Coefficients<S>) out = writeVarint(escapes, out);
  std::uint8_t* codes = out;
  const std::size_t codeBytes = (chain.size() + escapes + 3) / 4;
  std::uint8_t* data = out + codeBytes;
  // Most chains of a log have a few terms: their codes are cleared by one store, which the
  // chain's data and the slack after it have room for (a chain with codes has data).
  if (codeBytes > sizeof(std::uint64_t)) {
    std::memset(codes, 0, codeBytes);
  } else if (codeBytes > 0) {
    const std::uint64_t zero = 0;
    std::memcpy(codes, &zero, sizeof zero);
  }
  std::size_t slot = 0;
  forEachValue<Cell, S>(chain, [&](std::uint64_t v) {
    const unsigned code = lengthCode(v);
    codes[slot >> 2] = static_cast<std::uint8_t>(codes[slot >> 2] | code << (2 * (slot & 3)));
    ++slot;
    std::memcpy(data, &v, sizeof v);
    data += valueBytes[code];
  });
  return static_cast<std::size_t>(data - first);
}

// A chain's bytes, measured before they are written.
template <typename Cell, typename S>
class ChainWriter {
 public:
  explicit ChainWriter(const Chain<Cell, S>& chain) : m_chain(chain) {
    std::size_t values = 0;
    forEachValue<Cell, S>(chain, [&](std::uint64_t v) {
      ++values;
      m_dataBytes += valueBytes[lengthCode(v)];
    });
    m_escapes = values - chain.size();
    m_headerBytes = varintBytes(chain.size()) + (z2Coefficients<S> ? 0 : varintBytes(m_escapes));
    m_codeBytes = (values + 3) / 4;
  }
  std::size_t bytes() const { return m_headerBytes + m_codeBytes + m_dataBytes; }
  // Writes the chain to `out`: bytes() + slack bytes, zeros.
  void write(std::uint8_t* out) const { writeChain<Cell, S>(m_chain, m_escapes, Header::counted, out); }

 private:
  const Chain<Cell, S>& m_chain;
  std::size_t m_escapes = 0;
  std::size_t m_headerBytes = 0;
  std::size_t m_codeBytes = 0;
  std::size_t m_dataBytes = 0;
};

// Reads a chain's entries in order; the bytes must be followed by `slack` readable ones.
template <typename Cell, typename S>
class ChainReader {
 public:
  using Entry = ChainEntry<Cell, S>;

  ChainReader() = default;
  explicit ChainReader(const std::uint8_t* chain) : ChainReader(chain, 0, Header::counted) {}
  // An uncounted chain of that many entries.
  ChainReader(const std::uint8_t* chain, std::size_t entries) : ChainReader(chain, entries, Header::uncounted) {}
  std::size_t entries() const { return m_entries; }
  // The next entry; there must be one.
  Entry next() {
    const std::uint64_t token = value();
    if constexpr (z2Coefficients<S>) {
      const std::uint64_t quotient = token / 3;
      m_code += unfoldedStep<Cell>(quotient, static_cast<std::uint32_t>(token - 3 * quotient));
      return Entry(Cell(m_code), S(1));
    } else {
      // token = 9 quotient + 3 (the step's kind) + the coefficient's kind: one division.
      const std::uint64_t quotient = token / 9;
      const std::uint32_t rest = static_cast<std::uint32_t>(token - 9 * quotient);
      const std::uint32_t stepKind = (rest * 11u) >> 5;  // rest / 3 for rest < 9
      const std::uint64_t kind = rest - 3 * stepKind;
      m_code += unfoldedStep<Cell>(quotient, stepKind);
      int coefficient = 1 - 2 * static_cast<int>(kind);
      if (kind == escaped) coefficient = unzigzag(static_cast<std::uint32_t>(value()));
      return Entry(Cell(m_code), coefficient);
    }
  }

 private:
  ChainReader(const std::uint8_t* chain, std::size_t entries, Header header) {
    m_entries = header == Header::counted ? static_cast<std::size_t>(readVarint(chain)) : entries;
    const std::size_t escapes = z2Coefficients<S> ? 0 : static_cast<std::size_t>(readVarint(chain));
    m_codes = chain;
    m_data = chain + (m_entries + escapes + 3) / 4;
  }
  std::uint64_t value() {
    // The length codes are read 32 at a time.
    if (m_pending == 0) {
      std::memcpy(&m_lengths, m_codes, sizeof m_lengths);
      m_codes += sizeof m_lengths;
      m_pending = 32;
    }
    const unsigned code = static_cast<unsigned>(m_lengths & 3u);
    m_lengths >>= 2;
    --m_pending;
    std::uint64_t x;
    std::memcpy(&x, m_data, sizeof x);
    m_data += valueBytes[code];
    return x & valueMasks[code];
  }

  std::size_t m_entries = 0;
  const std::uint8_t* m_codes = nullptr;
  const std::uint8_t* m_data = nullptr;
  std::uint64_t m_lengths = 0;  // the next length codes, the next one lowest
  unsigned m_pending = 0;       // how many of them
  std::uint32_t m_code = 0;
};

}  // namespace chain_code

#endif
