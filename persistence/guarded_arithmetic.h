#ifndef VORREL_PERSISTENCE_GUARDED_ARITHMETIC_H
#define VORREL_PERSISTENCE_GUARDED_ARITHMETIC_H

// Entries, sums and products of the interval search. Integer values stay within
// -largestEntry..largestEntry, so that the magnitude of every value is an int too: the
// Euclid steps compare magnitudes and divide by a pivot, which the lowest int would break
// (its magnitude is itself, and a step dividing by it would never shrink the remainders).
// A value outside that range throws PersistenceOverflow. Z2 arithmetic cannot overflow.

#include <climits>
#include <stdexcept>

#include "algebra/z2_scalar.h"

constexpr int largestEntry = INT_MAX;

class PersistenceOverflow : public std::overflow_error {
 public:
  PersistenceOverflow() : std::overflow_error("Integer overflow in the interval search") {}
};

inline bool isGuardedEntry(long long v) { return v <= largestEntry && v >= -largestEntry; }
inline bool isGuardedEntry(quorl::vectalg::Z2Scalar) { return true; }

inline int guardedEntry(long long v) {
  if (!isGuardedEntry(v)) throw PersistenceOverflow();
  return static_cast<int>(v);
}
inline quorl::vectalg::Z2Scalar guardedEntry(quorl::vectalg::Z2Scalar v) { return v; }

// sum + a * b, computed exactly before the range test.
inline int multiplyAdd(int sum, int a, int b) { return guardedEntry(sum + static_cast<long long>(a) * b); }
inline quorl::vectalg::Z2Scalar multiplyAdd(quorl::vectalg::Z2Scalar sum, quorl::vectalg::Z2Scalar a,
                                            quorl::vectalg::Z2Scalar b) {
  return sum + a * b;
}

#endif
