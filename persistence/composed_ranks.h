#ifndef VORREL_PERSISTENCE_COMPOSED_RANKS_H
#define VORREL_PERSISTENCE_COMPOSED_RANKS_H

// Persistence intervals from the ranks of the composed maps V_i -> V_j, each level's map
// brought to row echelon form by integer Euclid steps (mod 2 in the Z2 builds) in the bases
// that the levels before chose. Its values stay small where the interval sweep's
// eliminations over Q, which scale rows by pivots, can outgrow 64 bits on integer matrices:
// the sweep falls back on it then. The ranks follow from the pivot columns alone.

#include <vector>

#include "persistence/sparse_matrix.h"

// Adds the intervals of the maps from level k (generators[k] generators) to level k+1,
// given by their duals (duals[k] is the transpose of map k, see addIntervals), to
// counts[i][j] and returns whether it added any; `announce(i)` is called for each start
// level i = 0 .. levels in order once the ranks are known. A triangularization beyond the
// int range raises PersistenceOverflow before any announcement.
template <typename Announce>
bool addIntervalsByComposedRanks(const std::vector<PackedColumns>& duals, const std::vector<int>& generators,
                                 std::vector<std::vector<int>>& counts, const Announce& announce);

// The ranks p[i][j] of the composed maps from level i to level j (p[i][i] = generators[i]),
// an (levels + 1) x (levels + 1) table; a triangularization beyond the int range throws.
std::vector<std::vector<int>> composedRanks(const std::vector<PackedColumns>& duals, const std::vector<int>& generators);

template <typename Announce>
bool addIntervalsByComposedRanks(const std::vector<PackedColumns>& duals, const std::vector<int>& generators,
                                 std::vector<std::vector<int>>& counts, const Announce& announce) {
  const std::vector<std::vector<int>> p = composedRanks(duals, generators);
  const int n = static_cast<int>(generators.size());
  for (int i = 0; i <= n; ++i) announce(i);
  auto at = [&p, n](int i, int j) {
    return i < 0 || j < 0 || i > n || j > n ? 0 : p[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  };
  bool added = false;
  for (int i = 0; i <= n; ++i)
    for (int j = i; j <= n; ++j) {
      const int v = at(i, j) - at(i - 1, j) - at(i, j + 1) + at(i - 1, j + 1);
      if (v == 0) continue;
      counts[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] += v;
      added = true;
    }
  return added;
}

#endif
