// Sublevel sets of the level image.

#include <cstdint>
#include <string>

#include "persistence/level_filtration.h"
#include "persistence/sub_box.h"
#include "run/message_builder.h"
#include "run/tee_stream.h"

namespace {

using Word = BitmapT::Word;

// Bit b of the result is set when levels[b] <= level, for b = 0 .. 31. Eight flags at a
// time are gathered into the bytes of a 64-bit word and moved to eight adjacent bits by
// one multiplication; constant shifts only, so the compiler can vectorise the loops.
Word levelMaskOf32(const std::int16_t* levels, int level) {
  Word bits = 0;
  for (int group = 0; group < 4; ++group) {
    std::uint64_t flags = 0;
    for (int b = 0; b < 8; ++b) flags |= std::uint64_t{levels[8 * group + b] <= level} << (8 * b);
    bits |= static_cast<Word>((flags * 0x0102040810204080ull) >> 56) << (8 * group);
  }
  return bits;
}

// Sets the bits [begin, end) of a collared row (begin >= 1) where the cell level is at
// most `level`; bit p holds the cell levels[p - 1]. Whole words take the mask; the partial
// words at the ends go bit by bit.
void setRowWhereLevelAtMost(Word* row, int begin, int end, const std::int16_t* levels, int level) {
  int p = begin;
  for (; p < end && (p & 31) != 0; ++p)
    if (levels[p - 1] <= level) row[p >> 5] |= Word{1} << (p & 31);
  for (; p + 32 <= end; p += 32) row[p >> 5] |= levelMaskOf32(levels + (p - 1), level);
  for (; p < end; ++p)
    if (levels[p - 1] <= level) row[p >> 5] |= Word{1} << (p & 31);
}

}  // namespace

// The set is made with its empty collar in place (every axis 2 longer, cells at +1),
// which gives the same set as building it in the sub-box's size and adding the collar,
// without a second bitmap. Each axis-0 row is filled word by word in one pass.
template <int dim>
CRef<typename LevelFiltration<dim>::Set> LevelFiltration<dim>::sublevelSet(int level) {
  requireValidSubBox();
  const SubBoxRange box = subBoxRange(m_sizes, dim);
  int collaredSizes[dim];
  for (int axis = 0; axis < dim; ++axis) collaredSizes[axis] = box.hi[axis] + 2;
  CRef<Set> set(new Set(collaredSizes, true));
  Set& cubes = set();

  const std::int64_t nx = m_sizes[0];
  const std::int64_t ny = m_sizes[1];
  const int x0Begin = box.lo[0] + 1;
  const int x0End = box.hi[0] + 1;
  for (int z = box.lo[2]; z < box.hi[2]; ++z) {
    for (int y = box.lo[1]; y < box.hi[1]; ++y) {
      const std::int16_t* levelRow = m_levels.get() + nx * (y + ny * z);
      typename Set::Word* row;
      if constexpr (dim == 2)
        row = cubes.rowWords(y + 1);
      else
        row = cubes.rowWords(y + 1, z + 1);
      setRowWhereLevelAtMost(row, x0Begin, x0End, levelRow, level);
    }
  }

  fcout << "Constructed set in " << box.hi[0] << "x" << box.hi[1];
  if (dim == 3) fcout << "x" << box.hi[2];
  fcout << "\n";
  const std::int64_t cardinality = cubes.cardinality();
  fcout << "Set cardinality: " << cardinality << std::endl;
  if (cardinality == 0) {
    std::string message;
    message << "Empty set found on level " << level;
    throw message;
  }
  return set;
}

template <int dim>
bool LevelFiltration<dim>::fillsSubBox(const Set& set) const {
  const SubBoxRange box = subBoxRange(m_sizes, dim);
  std::int64_t cells = 1;
  for (int axis = 0; axis < dim; ++axis) cells *= box.hi[axis] - box.lo[axis];
  return set.cardinality() == cells;
}

template CRef<LevelFiltration<2>::Set> LevelFiltration<2>::sublevelSet(int);
template CRef<LevelFiltration<3>::Set> LevelFiltration<3>::sublevelSet(int);
template bool LevelFiltration<2>::fillsSubBox(const Set&) const;
template bool LevelFiltration<3>::fillsSubBox(const Set&) const;
