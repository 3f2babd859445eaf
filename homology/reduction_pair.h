#ifndef VORREL_HOMOLOGY_REDUCTION_PAIR_H
#define VORREL_HOMOLOGY_REDUCTION_PAIR_H

#include <type_traits>

#include "algebra/coefficients.h"
#include "homology/packed_cell.h"

// One record of the coreduction log, in the form the coefficient variant replays.
// A start record names its start vertex twice; a pair record names the removed cell
// as `a` and its unique face as `b`.

// Bit indices of the two cells in the cell bitmap, with their dimensions.
struct Z2ReductionPair {
  int a;
  int b;
  int dimA;
  int dimB;
};

// Packed codes of the two cells.
template <int dim>
struct IntegerReductionPair {
  PackedCell<dim> a;
  PackedCell<dim> b;
};

template <int dim>
using ReductionPair =
    std::conditional_t<Coefficients::z2Log, Z2ReductionPair, IntegerReductionPair<dim>>;

#endif
