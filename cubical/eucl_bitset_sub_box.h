#ifndef VORREL_CUBICAL_EUCL_BITSET_SUB_BOX_H
#define VORREL_CUBICAL_EUCL_BITSET_SUB_BOX_H

// Sub-box constructors of EuclBitSetT: a box of another set as a set of its own.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cubical/eucl_bitset.h"

namespace eucl_bitset_detail {

// Copies `count` (> 0) bits of a row, from bit `start` of `from` on, to bits 0 .. count - 1
// of `to`; the bits of the last word of `to` beyond `count` become 0. Reads only words
// that hold copied bits.
inline void copyRowBits(BitmapT::Word* to, const BitmapT::Word* from, int start, int count) {
  using Word = BitmapT::Word;
  const Word* source = from + (start >> 5);
  const int shift = start & 31;
  const int toWords = (count + 31) >> 5;
  for (int k = 0; k < toWords; ++k) {
    Word w = source[k] >> shift;
    if (shift != 0 && 32 * k + 32 - shift < count) w |= source[k + 1] << (32 - shift);
    to[k] = w;
  }
  if ((count & 31) != 0) to[toWords - 1] &= (Word{1} << (count & 31)) - 1;
}

// The corner's entries, refused when there are fewer than `dim`.
inline const int* cornerEntries(const std::vector<int>& corner, int dim) {
  if (corner.size() < static_cast<std::size_t>(dim)) throw "EuclBitSetT: incorrect part\n";
  return corner.data();
}

}  // namespace eucl_bitset_detail

// Rows are copied a word at a time with a shift, in place of the pixel-by-pixel copy;
// the result is the same.
template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>::EuclBitSetT(const EuclBitSetT& other, const int* lo, const int* hi)
    : P_BitSet(0, false) {
  for (int i = 0; i < dim; ++i) {
    if (lo[i] < 0 || hi[i] >= other.paddedBitWidth[i] || hi[i] < lo[i] - 1) throw "EuclBitSetT: incorrect part\n";
    paddedBitWidth[i] = hi[i] - lo[i] + 1;
  }
  build([](std::uint32_t length) { return P_BitSet(length, true); });

  const int count = std::min(actualWidth0, other.actualWidth0 - lo[0]);
  if (this->getLength() == 0 || count <= 0) return;
  int first[dim] = {};
  int last[dim];
  for (int i = 0; i < dim; ++i) last[i] = paddedBitWidth[i] - 1;
  forEachRow(first, last, [&](Word* row, const int* upper) {
    int sourceUpper[dim - 1];
    for (int i = 1; i < dim; ++i) sourceUpper[i - 1] = upper[i - 1] + lo[i];
    eucl_bitset_detail::copyRowBits(row, other.words() + other.rowOffset(sourceUpper), lo[0], count);
  });
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>::EuclBitSetT(const EuclBitSetT& other, const std::vector<int>& lo,
                                        const std::vector<int>& hi)
    : EuclBitSetT(other, eucl_bitset_detail::cornerEntries(lo, dim), eucl_bitset_detail::cornerEntries(hi, dim)) {}

#endif
