#ifndef VORREL_CUBICAL_EUCL_BITSET_COORD_ITERATORS_H
#define VORREL_CUBICAL_EUCL_BITSET_COORD_ITERATORS_H

// Coordinate iterators of EuclBitSetT: BitCoordIt carries the coordinates of its pixel
// along with the position, SetBitCoordIt walks the set bits with their coordinates. The
// coordinates move by additions; only a jump across a row divides.

#include <array>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "cubical/eucl_bitset.h"

// A pixel iterator with the coordinates of its pixel, x0 running over the padded row. The
// end position (one past the last word, bit 0) has all coordinates 0.
template <typename P_BitSet, int dim>
class EuclBitSetT<P_BitSet, dim>::BitCoordIt : public EuclBitSetT<P_BitSet, dim>::PixelIt {
 public:
  using Set = EuclBitSetT<P_BitSet, dim>;

  int coords[dim];

  // p's position; coordinates from its word offset.
  explicit BitCoordIt(const PixelIt& p) : PixelIt(p) { p.getCoords(coords); }
  explicit BitCoordIt(const Set& owner) : PixelIt(owner), coords{} {}
  BitCoordIt(const Set& owner, const int* pixelCoords) : PixelIt(owner, pixelCoords) {
    for (int i = 0; i < dim; ++i) coords[i] = pixelCoords[i];
  }
  BitCoordIt(const Set& owner, const std::array<int, dim>& pixelCoords) : BitCoordIt(owner, pixelCoords.data()) {}
  // q's word offset, bit and coordinates, q being an iterator of a set of the same geometry.
  BitCoordIt(const Set& owner, const BitCoordIt& q) : PixelIt(owner, q) {
    for (int i = 0; i < dim; ++i) coords[i] = q.coords[i];
  }
  // Coordinates from the bit index by the padded axis sizes.
  BitCoordIt(const Set& owner, std::uint64_t bitIndex) : PixelIt(owner, bitIndex) {
    if (owner.getLength() == 0) {
      for (int i = 0; i < dim; ++i) coords[i] = 0;
      return;
    }
    for (int i = 0; i < dim; ++i) {
      const auto width = static_cast<std::uint64_t>(owner.paddedBitWidth[i]);
      coords[i] = static_cast<int>(bitIndex % width);
      bitIndex /= width;
    }
  }

  bool isOdd(int axis) const { return (coords[axis] & 1) != 0; }
  // False on the spare bits of a row.
  bool inActualWidth() const { return coords[0] < this->getOwner()->actualWidth0; }

  // Along one axis, without carry between axes.
  BitCoordIt& increment(int axis) {
    ++coords[axis];
    PixelIt::increment(axis);
    return *this;
  }
  BitCoordIt& decrement(int axis) {
    --coords[axis];
    PixelIt::decrement(axis);
    return *this;
  }
  // One bit on or back in storage order.
  BitCoordIt& operator++() {
    BitIt::operator++();
    incCoords();
    return *this;
  }
  BitCoordIt& operator--() {
    BitIt::operator--();
    decCoords();
    return *this;
  }

  // The coordinate halves of the steps; false when the carry or borrow left the last axis.
  bool incCoords() {
    const int* width = this->getOwner()->paddedBitWidth;
    for (int i = 0; i < dim; ++i) {
      if (++coords[i] < width[i]) return true;
      coords[i] = 0;
    }
    return false;
  }
  bool decCoords() {
    const int* width = this->getOwner()->paddedBitWidth;
    for (int i = 0; i < dim; ++i) {
      if (--coords[i] >= 0) return true;
      coords[i] = width[i] - 1;
    }
    return false;
  }
  // Coordinate half of a forward move by n >= 0 bits.
  bool addToCoords(std::int64_t n) {
    if (n == 0) return true;
    const int* width = this->getOwner()->paddedBitWidth;
    for (int i = 0; i < dim; ++i) {
      const std::int64_t moved = coords[i] + n;
      if (moved < width[i]) {
        coords[i] = static_cast<int>(moved);
        return true;
      }
      n = moved / width[i];
      coords[i] = static_cast<int>(moved % width[i]);
    }
    return false;
  }

  // Moves to the first set bit at or after the position, the coordinates with it; true
  // when the iterator then stands inside the word array.
  bool toNextSetBit() {
    const Word* const startWord = this->wIt;
    const int startBit = this->bit;
    this->nextSetBit();
    addToCoords(std::int64_t{32} * (this->wIt - startWord) + (this->bit - startBit));
    return this->wIt < this->getOwner()->wordsEnd();
  }

  std::string toString() const {
    std::ostringstream text;
    text << "BitCooordIter for bitmap at " << static_cast<const void*>(this->getOwner())
         << " with wIt=" << static_cast<const void*>(this->wIt) << " bit=" << this->bit << " at pixel "
         << "BitCoordIt at(" << coords[0];
    for (int i = 1; i < dim; ++i) text << "," << coords[i];
    text << ")[" << this->bitIndex() << "]" << std::endl;
    return text.str();
  }

  const PixelIt& getPixelIt() const { return *this; }
  int getCoord(int axis) const { return coords[axis]; }
  int operator[](int axis) const { return coords[axis]; }
  const int* getCoordArray() const { return coords; }
  int getDim() const { return dim; }
  // The number of odd coordinates: the dimension of the cell at these doubled coordinates.
  int ownDim() const {
    int odd = 0;
    for (int i = 0; i < dim; ++i) odd += coords[i] & 1;
    return odd;
  }
};

// A coordinate iterator that stands only on set bits, or at the end position.
template <typename P_BitSet, int dim>
class EuclBitSetT<P_BitSet, dim>::SetBitCoordIt : public EuclBitSetT<P_BitSet, dim>::BitCoordIt {
 public:
  using Set = EuclBitSetT<P_BitSet, dim>;

  // p itself when its bit is set, else the next set bit, else the end position.
  explicit SetBitCoordIt(const PixelIt& p) : BitCoordIt(p) { this->toNextSetBit(); }
  explicit SetBitCoordIt(const Set& set) : BitCoordIt(set) { this->toNextSetBit(); }

  SetBitCoordIt& operator++() {
    BitCoordIt::operator++();
    this->toNextSetBit();
    return *this;
  }
};

#endif
