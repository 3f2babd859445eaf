#ifndef VORREL_CUBICAL_EUCL_BITSET_POINTS_H
#define VORREL_CUBICAL_EUCL_BITSET_POINTS_H

// Points and coordinate ranges of EuclBitSetT, the neighbourhood offsets and the queries
// that answer in coordinates.

#include <array>
#include <cstdint>
#include <ostream>

#include "cubical/eucl_bitset.h"

// A point of the grid: dim coordinates, axis 0 first (x0 counts over the padded row).
template <typename P_BitSet, int dim>
class EuclBitSetT<P_BitSet, dim>::Point {
 public:
  int coords[dim];

  constexpr Point() : coords{} {}
  constexpr Point(const std::array<int, dim>& c) : coords{} {
    for (int i = 0; i < dim; ++i) coords[i] = c[i];
  }
  // The pixel of p, from its word offset by the word widths.
  explicit Point(const PixelIt& p) : coords{} { p.getCoords(coords); }
  // The iterator's coordinates; lets a coordinate iterator stand where a point is expected.
  Point(const BitCoordIt& it) : coords{} {
    for (int i = 0; i < dim; ++i) coords[i] = it.coords[i];
  }

  static constexpr Point filled(int value) {
    Point p;
    for (int i = 0; i < dim; ++i) p.coords[i] = value;
    return p;
  }

  int& operator[](int axis) { return coords[axis]; }
  int operator[](int axis) const { return coords[axis]; }

  bool operator==(const Point& other) const {
    for (int i = 0; i < dim; ++i) {
      if (coords[i] != other.coords[i]) return false;
    }
    return true;
  }
  bool operator!=(const Point& other) const { return !(*this == other); }

  friend std::ostream& operator<<(std::ostream& out, const Point& p) {
    out << '(' << p.coords[0];
    for (int i = 1; i < dim; ++i) out << ',' << p.coords[i];
    return out << ')';
  }
};

// The closed range [lo, hi] of one axis; empty when hi < lo.
template <typename P_BitSet, int dim>
class EuclBitSetT<P_BitSet, dim>::CoordRange {
 public:
  int lo;
  int hi;

  CoordRange() : lo(0), hi(0) {}
  explicit CoordRange(int a) : lo(a), hi(a) {}
  CoordRange(int a, int b) : lo(a), hi(b) {}

  bool isEmpty() const { return hi < lo; }
  // Intersection in place.
  CoordRange& operator*=(CoordRange other) {
    if (other.lo > lo) lo = other.lo;
    if (other.hi < hi) hi = other.hi;
    return *this;
  }
};

template <typename P_BitSet, int dim>
const typename EuclBitSetT<P_BitSet, dim>::Point EuclBitSetT<P_BitSet, dim>::allOnes =
    EuclBitSetT<P_BitSet, dim>::Point::filled(1);

template <typename P_BitSet, int dim>
const typename EuclBitSetT<P_BitSet, dim>::Point EuclBitSetT<P_BitSet, dim>::allMinusOnes =
    EuclBitSetT<P_BitSet, dim>::Point::filled(-1);

template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::nextNeighbourOffset(Point& offset) {
  for (int i = 0; i < dim; ++i) {
    if (offset.coords[i] < 1) {
      ++offset.coords[i];
      return;
    }
    offset.coords[i] = -1;
  }
}

template <typename P_BitSet, int dim>
bool EuclBitSetT<P_BitSet, dim>::getPixel(const Point& p) const {
  return (this->words()[wordOffset(p.coords)] >> (p.coords[0] & 31)) & 1u;
}

template <typename P_BitSet, int dim>
bool EuclBitSetT<P_BitSet, dim>::getPixelChecked(const Point& p) const {
  if (p.coords[0] < 0 || p.coords[0] >= actualWidth0) return false;
  for (int i = 1; i < dim; ++i) {
    if (p.coords[i] < 0 || p.coords[i] >= paddedBitWidth[i]) return false;
  }
  return getPixel(p);
}

template <typename P_BitSet, int dim>
bool EuclBitSetT<P_BitSet, dim>::firstSetPoint(Point& p) const {
  PixelIt it(*this);
  if (!it.nextSetBit()) return false;
  it.getCoords(p.coords);
  return true;
}

// Word by word instead of pixel by pixel: per word, the set bits are counted and their
// positions summed from the counts of five masks (bit j of the position). Sums are kept
// in 128 bits, as a sum of coordinates may exceed 64 bits within the size limits.
template <typename P_BitSet, int dim>
bool EuclBitSetT<P_BitSet, dim>::meanPoint(Point& p) const {
  __extension__ using Sum = unsigned __int128;
  static constexpr Word positionBit[5] = {0xAAAAAAAAu, 0xCCCCCCCCu, 0xF0F0F0F0u, 0xFF00FF00u, 0xFFFF0000u};
  Sum sums[dim] = {};
  std::uint64_t count = 0;
  int upper[dim] = {};  // coordinates of axes 1 .. dim-1 of the current row, in upper[1 ..]
  const Word* row = this->words();
  const Word* const stop = this->wordsEnd();
  const int rowWords = wordWidth[0];
  for (; row < stop; row += rowWords) {
    std::uint64_t rowCount = 0;
    for (int k = 0; k < rowWords; ++k) {
      const Word w = row[k];
      if (w == 0) continue;
      const int n = P_BitSet::popCount(w);
      std::uint64_t positions = 0;
      for (int j = 0; j < 5; ++j) positions += std::uint64_t(P_BitSet::popCount(w & positionBit[j])) << j;
      sums[0] += positions + std::uint64_t{32} * static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(n);
      rowCount += static_cast<std::uint64_t>(n);
    }
    if (rowCount != 0) {
      for (int i = 1; i < dim; ++i) sums[i] += Sum(rowCount) * static_cast<std::uint64_t>(upper[i]);
      count += rowCount;
    }
    for (int i = 1; i < dim && ++upper[i] == paddedBitWidth[i]; ++i) upper[i] = 0;
  }
  if (count == 0) return false;
  for (int i = 0; i < dim; ++i) {
    const Sum quotient = sums[i] / count;
    const Sum remainder = sums[i] % count;
    p.coords[i] = static_cast<int>(quotient + (2 * remainder >= count ? 1 : 0));
  }
  return true;
}

#endif
