#ifndef VORREL_ALGEBRA_COEFFICIENTS_H
#define VORREL_ALGEBRA_COEFFICIENTS_H

// The coefficient variant of a build target. The build passes exactly one of
// VORREL_COEFFICIENTS_INTEGER, VORREL_COEFFICIENTS_PAIR_Z2, VORREL_COEFFICIENTS_LEVEL_Z2;
// this header turns it into the one alias `Coefficients`, and no other file tests the macros.

#include "algebra/z2_scalar.h"

namespace quorl {
namespace coefficients {

// Every policy has the same members:
//   Scalar             chain and matrix arithmetic of the homology pipeline
//   z2Log              coreduction log of bit indices, replayed with bit flips
//   z2Matrices         inclusion and matching matrices hold true Z2 entries (reduced mod 2)
//   PersistenceScalar  arithmetic of the interval computation
//   name               for test output

struct Integer {
  using Scalar = int;
  using PersistenceScalar = int;
  static constexpr bool z2Log = false;
  static constexpr bool z2Matrices = false;
  static constexpr const char* name = "integer";
};

// The two-set Z2 programs: integer algebra, Z2 coreduction log, Z2 matrices and intervals.
struct PairZ2 {
  using Scalar = int;
  using PersistenceScalar = vectalg::Z2Scalar;
  static constexpr bool z2Log = true;
  static constexpr bool z2Matrices = true;
  static constexpr const char* name = "pair_z2";
};

// The level Z2 programs: Z2 arithmetic throughout.
struct LevelZ2 {
  using Scalar = vectalg::Z2Scalar;
  using PersistenceScalar = vectalg::Z2Scalar;
  static constexpr bool z2Log = true;
  static constexpr bool z2Matrices = true;
  static constexpr const char* name = "level_z2";
};

}  // namespace coefficients
}  // namespace quorl

#if defined(VORREL_COEFFICIENTS_INTEGER) + defined(VORREL_COEFFICIENTS_PAIR_Z2) + \
        defined(VORREL_COEFFICIENTS_LEVEL_Z2) != 1
#error "exactly one coefficient variant must be defined by the build target"
#endif

#if defined(VORREL_COEFFICIENTS_INTEGER)
using Coefficients = quorl::coefficients::Integer;
#elif defined(VORREL_COEFFICIENTS_PAIR_Z2)
using Coefficients = quorl::coefficients::PairZ2;
#else
using Coefficients = quorl::coefficients::LevelZ2;
#endif

#endif
