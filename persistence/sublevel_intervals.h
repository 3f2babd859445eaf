#ifndef VORREL_PERSISTENCE_SUBLEVEL_INTERVALS_H
#define VORREL_PERSISTENCE_SUBLEVEL_INTERVALS_H

// Persistence intervals of one grade found from the level image itself. The sublevel sets
// are the cubical complex of the closed cubes of level <= top in the sub-box, each cell
// entering at the lowest level of the cubes that hold it. Over Q (integer builds) or Z2
// the intervals of that filtration are those of the maps that the inclusions induce
// between consecutive levels, whatever bases the levels' generators take, so the counts
// are those that the inclusion matrices give; the work follows the cells, not the
// matrices' entries, which noise makes hundreds per column.
//
// Grade 0 joins components (the elder class lives on), grade dim-1 joins the components
// of the complement from the top level down (a class of a cavity or hole is born with the
// cell that closes it and dies with its last cube). Grade 1 of a 3-D image reduces the
// boundaries of the squares that kill a 1-class, cut to the edges that create one (the
// other squares and edges take part in no pair of grade 1).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "persistence/sub_box.h"

// Cell levels x + nx * (y + ny * z) of a box of `sizes`, of which the cubes of `box` count.
struct LevelImage {
  const std::int16_t* levels = nullptr;
  int sizes[3] = {0, 0, 0};
  SubBoxRange box{};
};

// What the reduction of grade 1 of a 3-D image may make: terms in its combinations, and
// terms of the reduced columns it keeps (flat regions of many cells can make it quadratic).
struct ReductionLimits {
  std::size_t combined;
  std::size_t kept;
};

// counts[i][j]: classes of `grade` alive exactly at the levels bot+i .. bot+j of the
// `levels` levels bot .. bot+levels-1 (j = levels-1: alive at the last); (levels+1)
// squared, its last row and column 0, as LevelPersistence::m_intervalCounts. Nothing when
// the reduction of grade 1 of a 3-D image passes a limit, its integers leave the sweep's
// range or it leaves a square unpaired (which no sound reduction does); grades 0 and dim-1
// cost about the cells, always.
template <int dim>
std::optional<std::vector<std::vector<int>>> sublevelIntervals(const LevelImage& image, int grade, int bot,
                                                               int levels, ReductionLimits limits);

#endif
