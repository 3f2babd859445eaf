#ifndef VORREL_PERSISTENCE_INTERVAL_SWEEP_H
#define VORREL_PERSISTENCE_INTERVAL_SWEEP_H

// Persistence intervals of a sequence of maps V_0 -> V_1 -> ... -> V_last (ranks over Q
// for integer matrices, mod 2 in the Z2 builds), found in one sweep up the levels.
//
// Each level holds a basis, oldest birth first, whose vectors born at or below level i span
// the image of V_i there. Its images are reduced in that order, each against the earlier
// ones by their last entries: an image that reduces to zero ends its class's interval at
// this level (the older classes live on), the others keep their births and, with the unit
// vectors of the rows that lead no reduced image (born at the next level), form the next
// level's basis. The number of intervals from i to j is then the rank difference of the
// composed maps, b(i,j) - b(i-1,j) - b(i,j+1) + b(i-1,j+1), without forming them. The work follows the entries of the matrices and of the reduced images
// (for maps close to permutations, about their non-zero entries); the images of a level
// are computed in parallel blocks of columns.

#include <cstddef>
#include <vector>

#include "persistence/sparse_matrix.h"

class IntervalSweep {
 public:
  using Counts = std::vector<std::vector<int>>;

  // Starts at level 0 with `generators` generators; an interval from level i to level j
  // (alive at i..j) adds 1 to counts[i][j], which must cover every level.
  IntervalSweep(int generators, Counts& counts);

  // Maps the current level by `matrix` (one column per generator, keys below `generators`)
  // to the next level, which has `generators` generators.
  void mapTo(const ColumnMatrix& matrix, int generators);
  // Ends the sweep at the current level, where the classes still alive end.
  void finish();

  // Intervals added so far.
  std::size_t intervals() const { return m_intervals; }

 private:
  void endInterval(int birth);

  Counts& m_counts;
  int m_level = 0;
  std::size_t m_intervals = 0;
  std::vector<int> m_births;
  std::vector<SweepChain> m_basis;
};

#endif
