#ifndef VORREL_HOMOLOGY_ROW_CODE_H
#define VORREL_HOMOLOGY_ROW_CODE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "homology/chain.h"
#include "homology/chain_code.h"

// The bytes of one column of a matrix (a chain of rows, ascending), written at once and
// read entry by entry: its number of entries as a varint, then a stream of bits, lowest
// first. Each entry is the step from the previous row (from -1 for the first), at least 1
// (rows ascend), then (integer entries) the sign of its value and the value's magnitude, at
// least 1; a number x >= 1 of n bits takes 2n - 1 bits: n - 1 zeros, a one, and the n - 1
// bits of x below its highest. The inclusion matrices of noisy levels hold hundreds of
// entries per column, most of them a few rows apart, of values spread over 1 .. 30 in
// magnitude: about ten bits an entry, where bytes per step and per value took seventeen.
namespace row_code {

// The magnitude of a value, INT_MIN's too.
inline std::uint32_t magnitude(int v) {
  return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// Bits of the code of x >= 1 (at most 2^32).
inline unsigned codeBits(std::uint64_t x) { return 2 * chain_code::significantBits(x) - 1; }

// Bits of a column's entries.
template <typename Row, typename S>
std::uint64_t columnBits(const Chain<Row, S>& column) {
  std::uint64_t bits = 0;
  std::int64_t previous = -1;
  for (const auto& entry : column) {
    bits += codeBits(static_cast<std::uint64_t>(entry.first.code - previous));
    previous = entry.first.code;
    if constexpr (!chain_code::z2Coefficients<S>) bits += 1 + codeBits(magnitude(entry.second));
  }
  return bits;
}

// Appends bits to a buffer that has room for them and chain_code::slack bytes more.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : m_out(out) {}
  // The low `count` bits of `bits` (count <= 32, higher bits 0).
  void put(std::uint64_t bits, unsigned count) {
    m_pending |= bits << m_count;
    m_count += count;
    if (m_count >= 32) {
      std::memcpy(m_out, &m_pending, sizeof m_pending);
      m_out += 4;
      m_pending >>= 32;
      m_count -= 32;
    }
  }
  // The code of x >= 1 (at most 2^32).
  void putCode(std::uint64_t x) {
    const unsigned below = chain_code::significantBits(x) - 1;
    if (below < 32) {
      put(std::uint64_t{1} << below, below + 1);
    } else {
      put(0, below);
      put(1, 1);
    }
    put(x & ((std::uint64_t{1} << below) - 1), below);
  }
  // Stores the bits still pending (with no bits pending, the slack may be a byte short).
  void finish() {
    if (m_count > 0) std::memcpy(m_out, &m_pending, sizeof m_pending);
  }

 private:
  std::uint8_t* m_out;
  std::uint64_t m_pending = 0;  // the last m_count bits, not yet stored whole
  unsigned m_count = 0;
};

// A column's bytes, measured before they are written.
template <typename Row, typename S>
class ColumnWriter {
 public:
  explicit ColumnWriter(const Chain<Row, S>& column)
      : m_column(column), m_bytes(chain_code::varintBytes(column.size()) + (columnBits(column) + 7) / 8) {}
  std::size_t bytes() const { return m_bytes; }
  // Writes the column to `out`: bytes() + chain_code::slack bytes, zeros.
  void write(std::uint8_t* out) const {
    BitWriter bits(chain_code::writeVarint(m_column.size(), out));
    std::int64_t previous = -1;
    for (const auto& entry : m_column) {
      bits.putCode(static_cast<std::uint64_t>(entry.first.code - previous));
      previous = entry.first.code;
      if constexpr (!chain_code::z2Coefficients<S>) {
        bits.put(entry.second < 0 ? 1 : 0, 1);
        bits.putCode(magnitude(entry.second));
      }
    }
    bits.finish();
  }

 private:
  const Chain<Row, S>& m_column;
  std::size_t m_bytes;
};

// Reads a column's entries in order; the bytes must be followed by chain_code::slack
// readable ones.
template <typename Row, typename S>
class ColumnReader {
 public:
  using Entry = ChainEntry<Row, S>;

  ColumnReader() = default;
  explicit ColumnReader(const std::uint8_t* column) {
    m_entries = static_cast<std::size_t>(chain_code::readVarint(column));
    m_data = column;
  }
  std::size_t entries() const { return m_entries; }
  // The next entry; there must be one.
  Entry next() {
    // Modulo 2^32: a first step of 2^32 is to row 2^32 - 1.
    m_row += static_cast<std::uint32_t>(code());
    if constexpr (chain_code::z2Coefficients<S>) {
      return Entry(Row(m_row), S(1));
    } else {
      const bool negative = (window() & 1u) != 0;
      ++m_bit;
      const std::uint32_t size = static_cast<std::uint32_t>(code());
      return Entry(Row(m_row), static_cast<int>(negative ? 0u - size : size));
    }
  }

 private:
  // At least 57 bits from the next one on.
  std::uint64_t window() const {
    std::uint64_t x;
    std::memcpy(&x, m_data + (m_bit >> 3), sizeof x);
    return x >> (m_bit & 7);
  }
  // The number of the next code, of at most 65 bits (read in two windows where one does not
  // hold it).
  std::uint64_t code() {
    const std::uint64_t x = window();
    const unsigned below = static_cast<unsigned>(__builtin_ctzll(x));
    const std::uint64_t mask = (std::uint64_t{1} << below) - 1;
    std::uint64_t low;
    if (2 * below + 1 <= 57) {
      low = (x >> (below + 1)) & mask;
      m_bit += 2 * below + 1;
    } else {
      m_bit += below + 1;
      low = window() & mask;
      m_bit += below;
    }
    return low | std::uint64_t{1} << below;
  }

  const std::uint8_t* m_data = nullptr;
  std::uint64_t m_bit = 0;
  std::size_t m_entries = 0;
  std::uint32_t m_row = ~std::uint32_t{0};
};

}  // namespace row_code

#endif
