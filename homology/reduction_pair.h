#ifndef VORREL_HOMOLOGY_REDUCTION_PAIR_H
#define VORREL_HOMOLOGY_REDUCTION_PAIR_H

#include <cstdint>
#include <type_traits>

#include "algebra/coefficients.h"
#include "cubical/box_limits.h"
#include "homology/packed_cell.h"

// One record of the coreduction log, in the form the coefficient variant replays.
// A start record names its start vertex twice; a pair record names the removed cell
// as `a` and its unique face as `b`.

// Bit indices of the two cells in the cell bitmap, with their dimensions: 8 bytes.
struct Z2ReductionPair {
  static constexpr int bitIndexWidth = 30;
  std::uint32_t a : bitIndexWidth;
  std::uint32_t dimA : 2;
  std::uint32_t b : bitIndexWidth;
  std::uint32_t dimB : 2;
};
static_assert(maxCellBitIndex<2>() < (std::int64_t{1} << Z2ReductionPair::bitIndexWidth) &&
                  maxCellBitIndex<3>() < (std::int64_t{1} << Z2ReductionPair::bitIndexWidth),
              "a record holds every bit index of the largest box");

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
