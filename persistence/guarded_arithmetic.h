#ifndef VORREL_PERSISTENCE_GUARDED_ARITHMETIC_H
#define VORREL_PERSISTENCE_GUARDED_ARITHMETIC_H

// Entries, sums and products of the interval search. Integer entries stay within
// -largestEntry..largestEntry, so that the magnitude of every value is an int too: the
// eliminations divide by pivots and take gcds, which the lowest int would break (its
// magnitude and its quotient by -1 are not ints).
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

// The eliminations of the interval sweep hold integers in 64 bits, within
// -largestSweepEntry..largestSweepEntry for the same reason; a product or sum beyond that
// range throws PersistenceOverflow. Tests lower the bound (SweepBoundOverride) to reach
// what follows an overflow on small matrices.
constexpr long long largestSweepEntry = LLONG_MAX;
inline long long& sweepEntryBound() {
  static long long bound = largestSweepEntry;
  return bound;
}

// a * x + b * y, each product and the sum within the sweep's range.
inline long long combination(long long a, long long x, long long b, long long y) {
  long long ax = 0, by = 0, sum = 0;
  const long long bound = sweepEntryBound();
  if (__builtin_mul_overflow(a, x, &ax) || __builtin_mul_overflow(b, y, &by) || __builtin_add_overflow(ax, by, &sum) ||
      sum < -bound || sum > bound)
    throw PersistenceOverflow();
  return sum;
}

// x + b * y, as combination(1, x, b, y): 1 * x is x.
inline long long accumulated(long long x, long long b, long long y) {
  long long by = 0, sum = 0;
  const long long bound = sweepEntryBound();
  if (__builtin_mul_overflow(b, y, &by) || __builtin_add_overflow(x, by, &sum) || sum < -bound || sum > bound)
    throw PersistenceOverflow();
  return sum;
}

// Lowers the sweep's bound for its lifetime (tests; not thread-safe against running sweeps).
class SweepBoundOverride {
 public:
  explicit SweepBoundOverride(long long bound) : m_saved(sweepEntryBound()) { sweepEntryBound() = bound; }
  SweepBoundOverride(const SweepBoundOverride&) = delete;
  SweepBoundOverride& operator=(const SweepBoundOverride&) = delete;
  ~SweepBoundOverride() { sweepEntryBound() = m_saved; }

 private:
  long long m_saved;
};
inline quorl::vectalg::Z2Scalar combination(quorl::vectalg::Z2Scalar a, quorl::vectalg::Z2Scalar x,
                                            quorl::vectalg::Z2Scalar b, quorl::vectalg::Z2Scalar y) {
  return a * x + b * y;
}
inline quorl::vectalg::Z2Scalar accumulated(quorl::vectalg::Z2Scalar x, quorl::vectalg::Z2Scalar b,
                                            quorl::vectalg::Z2Scalar y) {
  return x + b * y;
}

#endif
