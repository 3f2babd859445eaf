#ifndef VORREL_HOMOLOGY_CUB_CELL_SET_H
#define VORREL_HOMOLOGY_CUB_CELL_SET_H

#include <cstdint>
#include <vector>

#include "cubical/bitmap.h"
#include "cubical/eucl_bitset.h"
#include "homology/chain.h"
#include "homology/packed_cell.h"
#include "homology/reduction_pair.h"

// A cell position: the bit index of a cell in its set's bitmap and its doubled coordinates.
template <int dim>
struct CellPosition {
  std::int64_t bit;
  int coord[dim];
};

// The elementary cells (vertices, edges, squares, cubes) of a cubical set of dimension 2
// or 3 in doubled coordinates, one bit per cell, with the log that coreduction appends.
template <int dim>
class CubCellSet : public EuclBitSetT<BitmapT, dim> {
 public:
  using Base = EuclBitSetT<BitmapT, dim>;
  using Cell = PackedCell<dim>;
  using Position = CellPosition<dim>;
  using Pair = ReductionPair<dim>;

  // The closure of a set of full cubes: each cube with all its faces; empty log.
  explicit CubCellSet(const Base& cubes);
  // The same geometry as a set of cells; its words copied, or all clear; empty log.
  CubCellSet(const Base& cells, bool clear);
  CubCellSet(const CubCellSet&) = delete;
  CubCellSet& operator=(const CubCellSet&) = delete;

  // One empty cube of margin on every side: each axis 4 cells longer, cells moved by +2.
  void addEmptyCollar();

  // Free coface collapses in place; appends the removals to m_reductionPairs and
  // returns the number of start vertices (one per connected part).
  int coReduceCompactSet();

  // Sets the cell of every entry with a non-zero coefficient.
  template <typename S>
  void insertChainCells(const Chain<Cell, S>& chain);

  bool isVertex(const Position& cell) const;
  // True, with face set, when exactly one face of cell is present.
  bool uniqueFace(const Position& cell, Position& face) const;
  // Appends every present coface: axis 0 lower, upper, axis 1 lower, upper, ...
  void pushCofaces(const Position& cell, std::vector<Position>& cofaces) const;

  // Number of cells along an axis (axis 0 unpadded).
  int axisSize(int axis) const;
  std::int64_t bitIndex(const int* coords) const;
  std::int64_t bitIndex(Cell cell) const;
  Position positionOfBit(std::int64_t bit) const;
  Position positionOf(Cell cell) const;
  Cell cellAt(const Position& p) const { return Cell::fromCoordinates(p.coord); }
  Cell cellOfBit(std::int64_t bit) const { return cellAt(positionOfBit(bit)); }

  bool containsBit(std::int64_t bit) const;
  bool contains(Cell cell) const { return containsBit(bitIndex(cell)); }
  void setBitAt(std::int64_t bit);
  void clearBitAt(std::int64_t bit);
  // Calls f(position) for every present cell in bit order (ascending code order).
  template <typename F>
  void forEachCell(F&& f) const;

  // The coreduction log, in the order of appending.
  std::vector<Pair> m_reductionPairs;

 private:
  // uniqueFace with the bit distances of the axes and a test of presence by bit.
  template <typename Present>
  static bool uniqueFaceIn(const Position& cell, Position& face, const std::int64_t* steps,
                           Present present);
  // An empty cell set of the given sizes.
  explicit CubCellSet(const int* sizes);
  std::int64_t bitStep(int axis) const;
};

template <int dim>
std::int64_t CubCellSet<dim>::bitStep(int axis) const {
  return axis == 0 ? 1 : 32 * this->stride[axis];
}

template <int dim>
bool CubCellSet<dim>::containsBit(std::int64_t bit) const {
  return ((this->words()[bit >> 5] >> (bit & 31)) & 1u) != 0;
}

template <int dim>
void CubCellSet<dim>::setBitAt(std::int64_t bit) {
  this->words()[bit >> 5] |= BitmapT::Word{1} << (bit & 31);
}

template <int dim>
void CubCellSet<dim>::clearBitAt(std::int64_t bit) {
  this->words()[bit >> 5] &= ~(BitmapT::Word{1} << (bit & 31));
}

template <int dim>
bool CubCellSet<dim>::isVertex(const Position& cell) const {
  for (int i = 0; i < dim; ++i)
    if (cell.coord[i] & 1) return false;
  return true;
}

template <int dim>
bool CubCellSet<dim>::uniqueFace(const Position& cell, Position& face) const {
  std::int64_t steps[dim];
  for (int i = 0; i < dim; ++i) steps[i] = bitStep(i);
  return uniqueFaceIn(cell, face, steps, [this](std::int64_t bit) { return containsBit(bit); });
}

template <int dim>
template <typename Present>
bool CubCellSet<dim>::uniqueFaceIn(const Position& cell, Position& face, const std::int64_t* steps,
                                   Present present) {
  int found = 0;
  int axis = 0;
  int delta = 0;
  for (int i = 0; i < dim; ++i) {
    if (!(cell.coord[i] & 1)) continue;
    for (const int side : {-1, 1}) {
      if (!present(cell.bit + side * steps[i])) continue;
      if (++found > 1) return false;
      axis = i;
      delta = side;
    }
  }
  if (found != 1) return false;
  face = cell;
  face.bit += delta * steps[axis];
  face.coord[axis] += delta;
  return true;
}

template <int dim>
template <typename S>
void CubCellSet<dim>::insertChainCells(const Chain<Cell, S>& chain) {
  for (const auto& entry : chain)
    if (entry.second != S(0)) setBitAt(bitIndex(entry.first));
}

template <int dim>
template <typename F>
void CubCellSet<dim>::forEachCell(F&& f) const {
  const std::uint32_t* words = this->words();
  const std::int64_t n = this->getLength();
  for (std::int64_t w = 0; w < n; ++w) {
    std::uint32_t word = words[w];
    while (word != 0) {
      const int b = BitmapT::lowestSetBit(word);
      word &= word - 1;
      f(positionOfBit(w * 32 + b));
    }
  }
}

#endif
