/*
 * Arithmetic modulo 2 on a word kept at 0 or 1. Construction from an int keeps the lowest bit, and
 * the operators combine two such words into another 0 or 1, which fromBit stores as it is.
 * Comparisons, conversions and output rely on this and use the word directly.
 */
#ifndef VORREL_ALGEBRA_Z2_SCALAR_H
#define VORREL_ALGEBRA_Z2_SCALAR_H

#include <cstdint>
#include <istream>
#include <ostream>

namespace quorl {
namespace vectalg {

// A coefficient of Z2: one word holding 0 or 1.
class Z2Scalar {
 public:
  Z2Scalar() = default;
  // The unsigned conversion wraps modulo 2^32, which keeps the parity of negative numbers: -3
  // becomes 4294967293, whose lowest bit is 1.
  Z2Scalar(int n) : m_value(static_cast<std::uint32_t>(n) & 1u) {}  // NOLINT: implicit by design

  std::uint32_t value() const { return m_value; }
  explicit operator bool() const { return m_value != 0; }
  explicit operator int() const { return static_cast<int>(m_value); }

  friend Z2Scalar operator+(Z2Scalar a, Z2Scalar b) { return fromBit(a.m_value ^ b.m_value); }
  // Modulo 2 each element is its own negative, so subtraction is the same XOR as addition: 0 - 1
  // gives 1.
  friend Z2Scalar operator-(Z2Scalar a, Z2Scalar b) { return fromBit(a.m_value ^ b.m_value); }
  friend Z2Scalar operator*(Z2Scalar a, Z2Scalar b) { return fromBit(a.m_value & b.m_value & 1u); }
  // The divisor must be 1, as for any integer division by a nonzero word.
  friend Z2Scalar operator/(Z2Scalar a, Z2Scalar b) { return fromBit(a.m_value / b.m_value); }
  friend Z2Scalar operator%(Z2Scalar a, Z2Scalar b) { return fromBit(a.m_value % b.m_value); }
  Z2Scalar operator-() const { return *this; }
  Z2Scalar& operator+=(Z2Scalar b) { return *this = *this + b; }
  Z2Scalar& operator-=(Z2Scalar b) { return *this = *this - b; }
  Z2Scalar& operator*=(Z2Scalar b) { return *this = *this * b; }

  friend bool operator==(Z2Scalar a, Z2Scalar b) { return a.m_value == b.m_value; }
  friend bool operator!=(Z2Scalar a, Z2Scalar b) { return a.m_value != b.m_value; }
  friend bool operator<(Z2Scalar a, Z2Scalar b) { return a.m_value < b.m_value; }
  friend bool operator>(Z2Scalar a, Z2Scalar b) { return a.m_value > b.m_value; }
  friend bool operator<=(Z2Scalar a, Z2Scalar b) { return a.m_value <= b.m_value; }
  friend bool operator>=(Z2Scalar a, Z2Scalar b) { return a.m_value >= b.m_value; }

  friend std::ostream& operator<<(std::ostream& out, Z2Scalar s) { return out << s.m_value; }

 private:
  // Does not mask, so a caller must pass 0 or 1.
  static Z2Scalar fromBit(std::uint32_t bit) {
    Z2Scalar s;
    s.m_value = bit;
    return s;
  }
  std::uint32_t m_value = 0;
};

}  // namespace vectalg
}  // namespace quorl

#endif
