#ifndef VORREL_ALGEBRA_SCALAR_H
#define VORREL_ALGEBRA_SCALAR_H

#include "algebra/coefficient_arithmetic.h"
#include "algebra/z2_scalar.h"

namespace quorl {
namespace vectalg {

// The absolute value that pivot searches compare; Z2 values are their own.
// |INT_MIN| throws CoefficientOverflow.
inline int absoluteValue(int v) {
  int absolute = 0;
  throwIfOverflowed(absoluteValueOverflows(v, absolute));
  return absolute;
}
inline Z2Scalar absoluteValue(Z2Scalar v) { return v; }

// True when d divides v exactly (d non-zero); division truncates toward zero. The one
// overflowing quotient, INT_MIN / -1, has the divisor -1, which divides every value.
template <typename Scalar>
bool divides(Scalar d, Scalar v) {
  Scalar quotient;
  return quotientOverflows(v, d, quotient) || quotient * d == v;
}

// The representative of v modulo a positive order, in 0 .. order-1 (cannot overflow).
inline int reduceModulo(int v, int order) {
  const int r = v % order;
  return r < 0 ? r + order : r;
}
inline Z2Scalar reduceModulo(Z2Scalar v, Z2Scalar) { return v; }

}  // namespace vectalg
}  // namespace quorl

#endif
