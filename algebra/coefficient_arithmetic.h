#ifndef VORREL_ALGEBRA_COEFFICIENT_ARITHMETIC_H
#define VORREL_ALGEBRA_COEFFICIENT_ARITHMETIC_H

// Sums and products of the coefficients of chains and matrices that tell when they leave
// the scalar's range. Integer coefficients are 32-bit, and the reductions of noisy sets
// grow them (to 2^28 on a 3-D level of noise): a sum or product beyond int throws
// CoefficientOverflow instead of wrapping to a wrong value. Z2 arithmetic cannot overflow,
// nor can that of other scalars (modular ones in tests).
//
// Loops flag an overflow term by term and throw once after the loop (throwIfOverflowed),
// so that the check costs no branch per term.

#include <stdexcept>

#include "algebra/z2_scalar.h"

class CoefficientOverflow : public std::overflow_error {
 public:
  CoefficientOverflow() : std::overflow_error("Integer overflow of a coefficient") {}
};

// sum = x + y; true when it overflowed (sum is then the wrapped value).
inline bool sumOverflows(int x, int y, int& sum) { return __builtin_add_overflow(x, y, &sum); }
// product = x * y; true when it overflowed.
inline bool productOverflows(int x, int y, int& product) { return __builtin_mul_overflow(x, y, &product); }
// result = x - k * y, the step of every elimination; true when a part overflowed.
inline bool eliminationOverflows(int x, int k, int y, int& result) {
  int product = 0;
  const bool overflowed = __builtin_mul_overflow(k, y, &product);
  return __builtin_sub_overflow(x, product, &result) | overflowed;
}

template <typename S>
bool sumOverflows(const S& x, const S& y, S& sum) {
  sum = x;
  sum += y;
  return false;
}
template <typename S>
bool productOverflows(const S& x, const S& y, S& product) {
  product = x * y;
  return false;
}
template <typename S>
bool eliminationOverflows(const S& x, const S& k, const S& y, S& result) {
  result = x;
  result += -(k * y);
  return false;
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

#endif
