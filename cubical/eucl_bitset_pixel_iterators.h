#ifndef VORREL_CUBICAL_EUCL_BITSET_PIXEL_ITERATORS_H
#define VORREL_CUBICAL_EUCL_BITSET_PIXEL_ITERATORS_H

// Pixel iterators of EuclBitSetT: PixelIt (one pixel, steps along an axis), SetBitIt
// (set bits in word order) and NeighbIt (the 3^dim neighbourhood of a pixel, axis 0
// fastest). None of them tests its position: callers keep it inside the padded box.

#include <array>
#include <cstdint>

#include "cubical/eucl_bitset.h"

// A bit iterator of the set's bitmap that knows the set's geometry.
template <typename P_BitSet, int dim>
class EuclBitSetT<P_BitSet, dim>::PixelIt : public EuclBitSetT<P_BitSet, dim>::BitIt {
 public:
  using Set = EuclBitSetT<P_BitSet, dim>;

  explicit PixelIt(const Set& owner) : BitIt(owner) {}
  PixelIt(const Set& owner, PositionPair position) : BitIt(owner, position) {}
  PixelIt(const Set& owner, int wordIndex, int bitNumber) : BitIt(owner, wordIndex, bitNumber) {}
  PixelIt(const Set& owner, std::uint64_t bitIndex) : BitIt(owner, bitIndex) {}
  PixelIt(const Set& owner, const Word* word) : BitIt(owner, word) {}
  // q's word offset and bit, q being an iterator of a set of the same geometry.
  PixelIt(const Set& owner, const PixelIt& q) : BitIt(owner, q) {}
  // The pixel at coordinates (x0, ..., x(dim-1)) of the padded box.
  PixelIt(const Set& owner, const int* coords) : BitIt(owner) {
    this->wIt += (coords[0] >> 5) + owner.rowOffset(coords + 1);
    this->bit = coords[0] & 31;
  }
  PixelIt(const Set& owner, const std::array<int, dim>& coords) : PixelIt(owner, coords.data()) {}

  const Set* getOwner() const { return static_cast<const Set*>(this->owner); }

  PixelIt& operator++() {
    BitIt::operator++();
    return *this;
  }
  PixelIt& operator--() {
    BitIt::operator--();
    return *this;
  }
  PixelIt& operator+=(std::int64_t n) {
    BitIt::operator+=(n);
    return *this;
  }
  PixelIt& operator-=(std::int64_t n) {
    BitIt::operator-=(n);
    return *this;
  }
  // One pixel on or back along `axis`: one bit with word carry on axis 0, a word stride
  // on the others.
  PixelIt& increment(int axis) {
    if (axis == 0) {
      BitIt::operator++();
    } else {
      this->wIt += getOwner()->stride[axis];
    }
    return *this;
  }
  PixelIt& decrement(int axis) {
    if (axis == 0) {
      BitIt::operator--();
    } else {
      this->wIt -= getOwner()->stride[axis];
    }
    return *this;
  }

  // The coordinates of the pixel, from the word offset by the word widths. A set of no
  // words gives all 0.
  void getCoords(int* coords) const {
    const Set& set = *getOwner();
    if (set.getLength() == 0) {
      for (int i = 0; i < dim; ++i) coords[i] = 0;
      return;
    }
    std::int64_t w = this->wIt - set.words();
    for (int i = 0; i < dim; ++i) {
      coords[i] = static_cast<int>(w % set.wordWidth[i]);
      w /= set.wordWidth[i];
    }
    coords[0] = 32 * coords[0] + this->bit;
  }
};

// Stands on set bits only (or at the end of the set) and walks them in word order.
template <typename P_BitSet, int dim>
class EuclBitSetT<P_BitSet, dim>::SetBitIt : public EuclBitSetT<P_BitSet, dim>::PixelIt {
 public:
  using Set = EuclBitSetT<P_BitSet, dim>;

  // The first set bit at or after p.
  explicit SetBitIt(const PixelIt& p) : PixelIt(p) { this->nextSetBit(); }
  explicit SetBitIt(const Set& set) : PixelIt(set) { this->nextSetBit(); }

  SetBitIt& operator++() {
    BitIt::operator++();
    this->nextSetBit();
    return *this;
  }
};

// Walks the 3^dim pixels around a centre, the neighbour at offset (c0 - 1, ..., c(dim-1) - 1)
// being visit c0 + 3 c1 + 9 c2 + ...; each step is one precomputed jump.
template <typename P_BitSet, int dim>
class EuclBitSetT<P_BitSet, dim>::NeighbIt : public EuclBitSetT<P_BitSet, dim>::PixelIt {
 public:
  using Set = EuclBitSetT<P_BitSet, dim>;

  NeighbCounter counter[dim];

  // Stands on p itself (p's position applied to `set`), all counters 0.
  NeighbIt(const Set& set, const PixelIt& p) : PixelIt(set, p), counter{} {}

  NeighbIt& operator++() {
    const std::int64_t* jump = this->getOwner()->neighbJump;
    for (int i = 0; i < dim; ++i) {
      if (counter[i] < 2) {
        ++counter[i];
        BitIt::operator+=(jump[i]);
        return *this;
      }
      counter[i] = 0;
    }
    counter[0] = 1;
    BitIt::operator+=(jump[0]);
    return *this;
  }

  bool operator==(const NeighbIt& other) const {
    if (!BitIt::operator==(other)) return false;
    for (int i = 0; i < dim; ++i) {
      if (counter[i] != other.counter[i]) return false;
    }
    return true;
  }
  bool operator!=(const NeighbIt& other) const { return !(*this == other); }
};

template <typename P_BitSet, int dim>
typename EuclBitSetT<P_BitSet, dim>::PixelIt EuclBitSetT<P_BitSet, dim>::begin() const {
  return PixelIt(*this);
}

template <typename P_BitSet, int dim>
typename EuclBitSetT<P_BitSet, dim>::PixelIt EuclBitSetT<P_BitSet, dim>::end() const {
  return PixelIt(*this, std::uint64_t{32} * this->getLength());
}

template <typename P_BitSet, int dim>
typename EuclBitSetT<P_BitSet, dim>::NeighbIt EuclBitSetT<P_BitSet, dim>::neighbBegin(
    const PixelIt& centre) const {
  NeighbIt walk(*this, centre);
  walk.BitIt::operator-=(cornerOffset);
  return walk;
}

template <typename P_BitSet, int dim>
typename EuclBitSetT<P_BitSet, dim>::NeighbIt EuclBitSetT<P_BitSet, dim>::neighbEnd(
    const PixelIt& centre) const {
  NeighbIt walk(*this, centre);
  walk.BitIt::operator+=(cornerOffset);
  ++walk;
  return walk;
}

#endif
