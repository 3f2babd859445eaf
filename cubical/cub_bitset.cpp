#include "cubical/cub_bitset.h"

namespace {

using Word = BitmapT::Word;

// Bits x0 - 1, x0, x0 + 1 of a row as the low three bits, x0 being bit `bit` of `word`;
// the neighbouring word is read only when x0 lies on a word boundary.
inline std::uint32_t rowTriple(const Word* word, int bit) {
  if (bit == 0) return ((word[0] << 1) & 6u) | (word[-1] >> 31);
  if (bit == 31) return (word[0] >> 30) | ((word[1] & 1u) << 2);
  return (word[0] >> (bit - 1)) & 7u;
}

}  // namespace

// Reads the nine (dimension 3) or three rows of the window word by word; the result is
// the code that the neighbourhood walk collects bit by bit.
template <int dim>
std::uint32_t CubBitSet<dim>::windowCode(const Word* centre, int bit) const {
  const std::int64_t up = this->stride[1];
  if constexpr (dim == 2) {
    return rowTriple(centre - up, bit) | rowTriple(centre, bit) << 3 | rowTriple(centre + up, bit) << 6;
  } else {
    const std::int64_t back = this->stride[2];
    std::uint32_t code = 0;
    int shift = 0;
    for (std::int64_t layer = -back; layer <= back; layer += back) {
      for (std::int64_t row = layer - up; row <= layer + up; row += up, shift += 3) {
        code |= rowTriple(centre + row, bit) << shift;
      }
    }
    return code;
  }
}

template <int dim>
const unsigned char* CubBitSet<dim>::configTable() {
  if constexpr (dim == 2) {
    return nullptr;
  } else {
    loadAcyclicConfigs();
    return acyclicConfigBytes();
  }
}

template <int dim>
bool CubBitSet<dim>::configBit(const unsigned char* table, std::uint32_t window) {
  if constexpr (dim == 2) {
    return AcyclicConfigTable2D::bit(AcyclicConfigTable2D::foldWindow(window));
  } else {
    return AcyclicConfigTable::bit(table, AcyclicConfigTable::foldWindow(window));
  }
}

template <int dim>
bool CubBitSet<dim>::isAcyclicConfig(const PixelIt& cube) const {
  const Word* centre = this->words() + (cube.wIt - cube.owner->words());
  return configBit(configTable(), windowCode(centre, cube.bit));
}

template <int dim>
CubBitSet<dim>& CubBitSet<dim>::shave(const CubBitSet& keep) {
  const unsigned char* table = configTable();
  Word* words = this->words();
  const Word* keepWords = keep.words();
  const std::uint32_t length = this->getLength();
  for (std::uint32_t w = 0; w < length; ++w) {
    // A bit of this word changes only when it is tested itself, so its candidates can be
    // taken once; cubes in `keep` are never cleared and need no test.
    Word candidates = words[w] & ~keepWords[w];
    while (candidates != 0) {
      const int bit = BitmapT::lowestSetBit(candidates);
      candidates &= candidates - 1;
      if (configBit(table, windowCode(words + w, bit))) words[w] &= ~(Word{1} << bit);
    }
  }
  return *this;
}

// Shifts every row by one bit along axis 0 into the row one further on every other axis;
// the same result as setting each set pixel of the walk, one word at a time.
template <int dim>
void CubBitSet<dim>::addEmptyCollar() {
  int sizes[dim];
  sizes[0] = this->actualWidth0 + 2;
  for (int i = 1; i < dim; ++i) sizes[i] = this->paddedBitWidth[i] + 2;
  CubBitSet collared(sizes, true);

  const int oldRowWords = this->wordWidth[0];
  const int newRowWords = collared.wordWidth[0];
  const Word* from = this->words();
  const Word* const fromEnd = this->wordsEnd();
  int upper[dim - 1] = {};  // axes 1 .. dim-1 of the row at `from`
  for (; from < fromEnd; from += oldRowWords) {
    int target[dim - 1];
    for (int i = 0; i < dim - 1; ++i) target[i] = upper[i] + 1;
    Word* to = collared.words() + collared.rowOffset(target);
    Word carry = 0;
    for (int j = 0; j < oldRowWords; ++j) {
      to[j] = (from[j] << 1) | carry;
      carry = from[j] >> 31;
    }
    // With no extra word the carry is a spare bit, which is 0.
    if (newRowWords > oldRowWords) to[oldRowWords] = carry;
    for (int i = 0; i < dim - 1 && ++upper[i] == this->paddedBitWidth[i + 1]; ++i) upper[i] = 0;
  }
  this->swap(collared);
}

template class CubBitSet<2>;
template class CubBitSet<3>;
