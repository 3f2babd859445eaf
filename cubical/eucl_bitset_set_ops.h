#ifndef VORREL_CUBICAL_EUCL_BITSET_SET_OPS_H
#define VORREL_CUBICAL_EUCL_BITSET_SET_OPS_H

// Set operations of EuclBitSetT: pixels, boxes, box boundaries, residue patterns,
// complement, dilation and erosion. They work a row or a word at a time; only the
// positions of the padded grid are ever touched.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cubical/eucl_bitset.h"

namespace eucl_bitset_detail {

// Sets bits first .. last (inclusive, first <= last) of a row of words.
inline void setRowRange(BitmapT::Word* row, int first, int last) {
  using Word = BitmapT::Word;
  const int firstWord = first >> 5;
  const int lastWord = last >> 5;
  const Word head = ~Word{0} << (first & 31);
  const Word tail = ~Word{0} >> (31 - (last & 31));
  if (firstWord == lastWord) {
    row[firstWord] |= head & tail;
    return;
  }
  row[firstWord] |= head;
  std::fill(row + firstWord + 1, row + lastWord, ~Word{0});
  row[lastWord] |= tail;
}

}  // namespace eucl_bitset_detail

template <typename P_BitSet, int dim>
template <typename Visit>
void EuclBitSetT<P_BitSet, dim>::forEachRow(const int* lo, const int* hi, Visit visit) {
  int upper[dim];  // upper[i]: coordinate of axis i >= 1; upper[0] is unused
  upper[0] = 0;
  for (int i = 1; i < dim; ++i) {
    if (lo[i] > hi[i]) return;
    upper[i] = lo[i];
  }
  Word* const first = this->words();
  for (;;) {
    visit(first + rowOffset(upper + 1), static_cast<const int*>(upper + 1));
    int i = 1;
    for (; i < dim; ++i) {
      if (++upper[i] <= hi[i]) break;
      upper[i] = lo[i];
    }
    if (i == dim) return;
  }
}

template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::clearSpareBits() {
  const int tailBits = actualWidth0 & 31;
  if (tailBits == 0) return;
  const Word keep = (Word{1} << tailBits) - 1;
  const int rowWords = wordWidth[0];
  for (Word* last = this->words() + (rowWords - 1); last < this->wordsEnd(); last += rowWords) *last &= keep;
}

template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::setPixel(const Point& p) {
  this->words()[wordOffset(p.coords)] |= Word{1} << (p.coords[0] & 31);
}

template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::clearPixel(const Point& p) {
  this->words()[wordOffset(p.coords)] &= ~(Word{1} << (p.coords[0] & 31));
}

template <typename P_BitSet, int dim>
bool EuclBitSetT<P_BitSet, dim>::clipBoxToGrid(const Point& lo, const Point& hi, int* first, int* last) const {
  for (int i = 0; i < dim; ++i) {
    first[i] = std::max(lo.coords[i], 0);
    last[i] = std::min(hi.coords[i], paddedBitWidth[i] - 1);
    if (first[i] > last[i]) return false;
  }
  return true;
}

template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::fillBox(const Point& lo, const Point& hi) {
  int first[dim];
  int last[dim];
  if (!clipBoxToGrid(lo, hi, first, last)) return;
  forEachRow(first, last,
             [&](Word* row, const int*) { eucl_bitset_detail::setRowRange(row, first[0], last[0]); });
}

// A face of the box outside the grid adds nothing: on a row that lies on no face of the
// other axes only the two end columns are set, and only where they lie in the grid.
template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::addBoxBoundary(const Point& lo, const Point& hi) {
  int first[dim];
  int last[dim];
  if (!clipBoxToGrid(lo, hi, first, last)) return;
  forEachRow(first, last, [&](Word* row, const int* upper) {
    bool onFace = false;
    for (int i = 1; i < dim && !onFace; ++i) {
      onFace = upper[i - 1] == lo.coords[i] || upper[i - 1] == hi.coords[i];
    }
    if (onFace) {
      eucl_bitset_detail::setRowRange(row, first[0], last[0]);
      return;
    }
    if (lo.coords[0] == first[0]) setRowBit(row, first[0]);
    if (hi.coords[0] == last[0]) setRowBit(row, last[0]);
  });
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>& EuclBitSetT<P_BitSet, dim>::fillResidueClass(const ResidueClass& residueClass,
                                                                         bool clearOthers) {
  const int axis = residueClass.axis;
  const int modulus = residueClass.modulus;
  const int residue = residueClass.residue;
  if (this->getLength() == 0) return *this;
  int first[dim] = {};
  int last[dim];
  for (int i = 0; i < dim; ++i) last[i] = paddedBitWidth[i] - 1;
  const int rowWords = wordWidth[0];
  if (axis == 0) {
    // One mask per word of a row, the same for every row.
    std::vector<Word> masks(static_cast<std::size_t>(rowWords), 0);
    for (int x = 0; x < paddedBitWidth[0]; ++x) {
      if (x % modulus == residue) masks[x >> 5] |= Word{1} << (x & 31);
    }
    forEachRow(first, last, [&](Word* row, const int*) {
      for (int k = 0; k < rowWords; ++k) row[k] = clearOthers ? masks[k] : row[k] | masks[k];
    });
  } else {
    forEachRow(first, last, [&](Word* row, const int* upper) {
      if (upper[axis - 1] % modulus == residue) {
        std::fill(row, row + rowWords, ~Word{0});
      } else if (clearOthers) {
        std::fill(row, row + rowWords, Word{0});
      }
    });
  }
  return *this;
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>& EuclBitSetT<P_BitSet, dim>::complement(bool keepActualWidth) {
  P_BitSet::complement();
  if (!keepActualWidth) actualWidth0 = paddedBitWidth[0];
  return *this;
}

// The 3^dim neighbourhood is the product of the three-pixel segments of the axes, so the
// dilation is done axis by axis in place, a word at a time: along axis 0 each word takes
// its neighbours' bits shifted in, along axis i each slab of stride[i] words takes the
// slabs before and after it (a forward pass or-ing in the next slab, then a backward pass
// or-ing in the previous one). Segments are cut at the faces of the padded grid. Same
// result as or-ing every neighbourhood of a copy's set pixels, with no copy.
template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>& EuclBitSetT<P_BitSet, dim>::dilate() {
  const std::int64_t length = this->getLength();
  if (length == 0) return *this;
  Word* const words = this->words();
  const int rowWords = wordWidth[0];
  for (std::int64_t r = 0; r < length; r += rowWords) {
    Word* row = words + r;
    Word before = 0;
    for (int k = 0; k < rowWords; ++k) {
      const Word here = row[k];
      const Word after = k + 1 < rowWords ? row[k + 1] : 0;
      row[k] = here | (here << 1) | (before >> 31) | (here >> 1) | (after << 31);
      before = here;
    }
  }
  for (int i = 1; i < dim; ++i) {
    const std::int64_t slab = stride[i];
    const std::int64_t n = paddedBitWidth[i];
    const std::int64_t block = slab * n;
    for (Word* base = words; base < words + length; base += block) {
      for (std::int64_t x = 0; x + 1 < n; ++x) {
        Word* to = base + x * slab;
        const Word* from = to + slab;
        for (std::int64_t j = 0; j < slab; ++j) to[j] |= from[j];
      }
      for (std::int64_t x = n - 1; x > 0; --x) {
        Word* to = base + x * slab;
        const Word* from = to - slab;
        for (std::int64_t j = 0; j < slab; ++j) to[j] |= from[j];
      }
    }
  }
  return *this;
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>& EuclBitSetT<P_BitSet, dim>::erode() {
  complement(false);
  dilate();
  return complement(false);
}

#endif
