// Sublevel sets of the level image.

#include <cstdint>
#include <string>

#include "persistence/level_filtration.h"
#include "persistence/sub_box.h"
#include "run/message_builder.h"
#include "run/tee_stream.h"

// The set is made with its empty collar in place (every axis 2 longer, cells at +1),
// which gives the same set as building it in the sub-box's size and adding the collar,
// without a second bitmap. Each axis-0 row is filled word by word in one pass.
template <int dim>
CRef<typename LevelFiltration<dim>::Set> LevelFiltration<dim>::sublevelSet(int level) {
  requireValidSubBox();
  const SubBoxRange box = subBoxRange(m_sizes);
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
      Set::setRowBitsWhere(row, x0Begin, x0End, [levelRow, level](int x) { return levelRow[x - 1] <= level; });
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

template CRef<LevelFiltration<2>::Set> LevelFiltration<2>::sublevelSet(int);
template CRef<LevelFiltration<3>::Set> LevelFiltration<3>::sublevelSet(int);
