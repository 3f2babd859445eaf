#ifndef VORREL_ALGEBRA_COEFFICIENT_ARITHMETIC_H
#define VORREL_ALGEBRA_COEFFICIENT_ARITHMETIC_H

// Sums and products of the coefficients of chains and matrices that tell when they leave
// the scalar's range. Integer coefficients are 32-bit, and the reductions of noisy sets
// grow them (to 2^28 on a 3-D level of noise): where values decide what happens next (the
// reductions' pivots, the Smith form) or are results, a sum or product beyond int throws
// CoefficientOverflow instead of going on with a wrong value. Z2 arithmetic cannot
// overflow, nor can that of other scalars (modular ones in tests).
//
// Loops flag an overflow term by term and throw once after the loop (throwIfOverflowed),
// so that the check costs no branch per term.

#include <limits>
#include <stdexcept>
#include <string>

#include "algebra/z2_scalar.h"

// The range that integer coefficients exceed, as messages name it.
inline constexpr const char* coefficientRange = "the integer range -2147483648 to 2147483647";

class CoefficientOverflow : public std::overflow_error {
 public:
  CoefficientOverflow()
      : std::overflow_error(std::string("The homology computation exceeds ") + coefficientRange) {}
};

// sum = x + y; true when it overflowed (sum is then the wrapped value).
inline bool sumOverflows(int x, int y, int& sum) { return __builtin_add_overflow(x, y, &sum); }
// product = x * y; true when it overflowed.
inline bool productOverflows(int x, int y, int& product) { return __builtin_mul_overflow(x, y, &product); }
// result = x + k * y, of every sum of a multiple; true when it overflowed. The product
// alone may exceed int: the result is exact in 64 bits.
inline bool combinationOverflows(int x, int k, int y, int& result) {
  const long long exact = static_cast<long long>(x) + static_cast<long long>(k) * y;
  result = static_cast<int>(exact);
  return exact != result;
}
// result = x - k * y, the step of every elimination; true when it overflowed.
inline bool eliminationOverflows(int x, int k, int y, int& result) {
  const long long exact = static_cast<long long>(x) - static_cast<long long>(k) * y;
  result = static_cast<int>(exact);
  return (static_cast<unsigned long long>(exact) + 0x80000000ull) >> 32 != 0;
}

template <typename S>
bool sumOverflows(const S& x, const S& y, S& sum) {
  S result = x;
  result += y;
  sum = result;
  return false;
}
template <typename S>
bool productOverflows(const S& x, const S& y, S& product) {
  product = x * y;
  return false;
}
template <typename S>
bool combinationOverflows(const S& x, const S& k, const S& y, S& result) {
  S sum = x;
  sum += k * y;
  result = sum;
  return false;
}
template <typename S>
bool eliminationOverflows(const S& x, const S& k, const S& y, S& result) {
  S sum = x;
  sum += -(k * y);
  result = sum;
  return false;
}

// quotient = x / y (y non-zero, truncating); true for the one overflow, INT_MIN / -1, whose
// quotient is then x.
inline bool quotientOverflows(int x, int y, int& quotient) {
  const bool overflowed = (x == std::numeric_limits<int>::min()) & (y == -1);
  quotient = x / (overflowed ? 1 : y);
  return overflowed;
}
// absolute = |x|; true for INT_MIN, whose absolute value is then INT_MIN.
inline bool absoluteValueOverflows(int x, int& absolute) {
  int negated = 0;
  const bool overflowed = __builtin_sub_overflow(0, x, &negated);
  absolute = x < 0 ? negated : x;
  return overflowed;
}
inline bool absoluteValueOverflows(quorl::vectalg::Z2Scalar x, quorl::vectalg::Z2Scalar& absolute) {
  absolute = x;
  return false;
}
template <typename S>
bool quotientOverflows(const S& x, const S& y, S& quotient) {
  quotient = x / y;
  return false;
}

// Sums and products modulo 2^32, for the replays of a log of reductions on chains (the
// projections and the restoring): these only add and scale values, so their results are
// exact modulo 2^32, and exact where the results fit an int, however far the terms in
// between grow (on noisy 3-D levels they leave the range). Other scalars as they are.
inline int wrappingSum(int x, int y) {
  return static_cast<int>(static_cast<unsigned>(x) + static_cast<unsigned>(y));
}
inline int wrappingProduct(int x, int y) {
  return static_cast<int>(static_cast<unsigned>(x) * static_cast<unsigned>(y));
}
template <typename S>
S wrappingSum(const S& x, const S& y) {
  S sum = x;
  sum += y;
  return sum;
}
template <typename S>
S wrappingProduct(const S& x, const S& y) {
  return x * y;
}
template <typename S>
S wrappingNegation(const S& x) {
  return wrappingProduct(x, S(-1));
}

inline void throwIfOverflowed(bool overflowed) {
  if (overflowed) throw CoefficientOverflow();
}

// The checked forms of one operation.
template <typename S>
S checkedSum(const S& x, const S& y) {
  S sum;
  throwIfOverflowed(sumOverflows(x, y, sum));
  return sum;
}
template <typename S>
S checkedProduct(const S& x, const S& y) {
  S product;
  throwIfOverflowed(productOverflows(x, y, product));
  return product;
}
template <typename S>
S checkedNegation(const S& x) {
  return checkedProduct(x, S(-1));
}
template <typename S>
S checkedQuotient(const S& x, const S& y) {
  S quotient;
  throwIfOverflowed(quotientOverflows(x, y, quotient));
  return quotient;
}

#endif
