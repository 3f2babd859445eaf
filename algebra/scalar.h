#ifndef VORREL_ALGEBRA_SCALAR_H
#define VORREL_ALGEBRA_SCALAR_H

#include "algebra/z2_scalar.h"

namespace quorl {
namespace vectalg {

// The absolute value that pivot searches compare; Z2 values are their own.
inline int absoluteValue(int v) { return v < 0 ? -v : v; }
inline Z2Scalar absoluteValue(Z2Scalar v) { return v; }

// True when d divides v exactly (d non-zero); division truncates toward zero.
template <typename Scalar>
bool divides(Scalar d, Scalar v) {
  return (v / d) * d == v;
}

// The representative of v modulo a positive order, in 0 .. order-1.
inline int reduceModulo(int v, int order) {
  const int r = v % order;
  return r < 0 ? r + order : r;
}
inline Z2Scalar reduceModulo(Z2Scalar v, Z2Scalar) { return v; }

}  // namespace vectalg
}  // namespace quorl

#endif
