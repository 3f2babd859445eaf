#ifndef VORREL_CUBICAL_BOX_LIMITS_H
#define VORREL_CUBICAL_BOX_LIMITS_H

#include <cstdint>

// The largest box of cubes a level file may give, per axis, and what it takes as a
// cubical cell set: the closure doubles every coordinate (2 n + 1 cells per axis), the
// empty collar adds two cells on each side, and axis 0 is padded to whole 32-bit words.
// Widths of bit indices and cell codes are checked against these at compile time.
inline constexpr int maxBoxSide2d = 16000;
inline constexpr int maxBoxSide3d = 500;

template <int dim>
inline constexpr int maxBoxSide = dim == 2 ? maxBoxSide2d : maxBoxSide3d;

// Cells per axis of the collared closure of the largest box.
template <int dim>
inline constexpr int maxCellAxis = 2 * maxBoxSide<dim> + 1 + 4;

// The largest bit index of such a cell set.
template <int dim>
constexpr std::int64_t maxCellBitIndex() {
  std::int64_t bits = (maxCellAxis<dim> + 31) / 32 * 32;
  for (int i = 1; i < dim; ++i) bits *= maxCellAxis<dim>;
  return bits - 1;
}

#endif
