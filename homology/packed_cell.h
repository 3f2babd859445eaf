#ifndef VORREL_HOMOLOGY_PACKED_CELL_H
#define VORREL_HOMOLOGY_PACKED_CELL_H

#include <cstdint>
#include <ostream>

#include "cubical/box_limits.h"

// The 32-bit code of an elementary cell in doubled coordinates: one field per axis,
// axis 0 lowest (16-bit fields in dimension 2, 10-bit fields in dimension 3).
// Codes compare as unsigned integers, so ordered containers of cells list them by the
// highest axis first, then downwards to axis 0: the same order as the cell bitmap's bits.
template <int dim>
struct PackedCell {
  static_assert(dim == 2 || dim == 3, "cells are coded for dimension 2 and 3");
  static constexpr int embeddingDimension = dim;
  static constexpr int fieldBits = dim == 2 ? 16 : 10;
  static constexpr std::uint32_t fieldMask = (1u << fieldBits) - 1u;
  // Largest value of one coordinate field.
  static constexpr int maxCoordinate = static_cast<int>(fieldMask);
  static_assert(maxCoordinate >= maxCellAxis<dim> - 1, "codes hold every cell of the largest box");

  std::uint32_t code = 0;

  PackedCell() = default;
  explicit constexpr PackedCell(std::uint32_t c) : code(c) {}

  // Packs doubled coordinates; every coordinate must lie in 0 .. maxCoordinate.
  static PackedCell fromCoordinates(const int* coords) {
    std::uint32_t c = 0;
    for (int i = dim - 1; i >= 0; --i) c = (c << fieldBits) | static_cast<std::uint32_t>(coords[i]);
    return PackedCell(c);
  }

  int coordinate(int axis) const {
    return static_cast<int>((code >> (fieldBits * axis)) & fieldMask);
  }
  void toCoordinates(int* coords) const {
    for (int i = 0; i < dim; ++i) coords[i] = coordinate(i);
  }
  bool isOdd(int axis) const { return ((code >> (fieldBits * axis)) & 1u) != 0; }

  // Number of odd coordinates.
  int dimension() const {
    int n = 0;
    for (int i = 0; i < dim; ++i) n += isOdd(i) ? 1 : 0;
    return n;
  }

  // One cell step along an axis, as a code difference.
  static constexpr std::uint32_t step(int axis) { return 1u << (fieldBits * axis); }
  PackedCell lower(int axis) const { return PackedCell(code - step(axis)); }
  PackedCell upper(int axis) const { return PackedCell(code + step(axis)); }

  friend bool operator==(PackedCell a, PackedCell b) { return a.code == b.code; }
  friend bool operator!=(PackedCell a, PackedCell b) { return a.code != b.code; }
  friend bool operator<(PackedCell a, PackedCell b) { return a.code < b.code; }
  friend bool operator>(PackedCell a, PackedCell b) { return a.code > b.code; }
  friend bool operator<=(PackedCell a, PackedCell b) { return a.code <= b.code; }
  friend bool operator>=(PackedCell a, PackedCell b) { return a.code >= b.code; }

  // Writes the doubled coordinates, e.g. (5,8).
  friend std::ostream& operator<<(std::ostream& out, PackedCell cell) {
    out << '(';
    for (int i = 0; i < dim; ++i) out << (i ? "," : "") << cell.coordinate(i);
    return out << ')';
  }
};

#endif
