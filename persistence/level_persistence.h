#ifndef VORREL_PERSISTENCE_LEVEL_PERSISTENCE_H
#define VORREL_PERSISTENCE_LEVEL_PERSISTENCE_H

// Persistence intervals and interval paths of one homology grade, computed from the
// inclusion matrices between consecutive levels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra/coefficients.h"
#include "homology/packed_column_matrix.h"
#include "homology/sparse_column_matrix.h"
#include "persistence/guarded_arithmetic.h"
#include "persistence/sparse_matrix.h"
#include "run/parallel.h"

// Levels are named by their index k = 0 .. m_numberOfLevels-1 from the bottom level;
// generators of a level are numbered from 0 in the column order of that level's matrix
// (for the last level, in the row order of the last matrix).
class LevelPersistence {
 public:
  // One interval path: element t is the generator at level (start index + t).
  using Path = std::vector<int>;

  // `matrices`: matrix k maps the generators of level index k (columns) to those of
  // level index k+1 (rows), sparse or packed (homology/packed_column_matrix.h). Writes
  // "Number of levels is N" to the log. Throws the string
  // "Inconsistent matrix dimensions for level k\n" when inner sizes disagree.
  // An empty list describes one level with `singleLevelGenerators` generators and no map.
  // Entries of int or Z2 matrices are taken as persistence scalars (mod 2 in Z2 builds);
  // an integer entry of the lowest int throws PersistenceOverflow, and so does any entry of
  // the closing stage's eliminations beyond the range of guarded_arithmetic.h.
  // Each matrix is released once taken: the maps are held once, plus the one being
  // converted (packed matrices of the persistence scalar are taken as they are).
  template <typename Matrix>
  LevelPersistence(std::vector<Matrix> matrices, int bottomLevel, int singleLevelGenerators = 0);

  // Optional path stage: follows born generators through unique live images.
  void simplifyByPaths();
  // Closing stage, run once and last: intervals from the ranks of the composed remaining
  // maps (one sweep up the levels, see interval_sweep.h); it releases the maps. `known`,
  // when given, holds all the intervals of the grade, found otherwise (from the level
  // image): the sweep is left out when those agree with the path stage's, which they do
  // unless one of them is wrong.
  void findRemainingIntervals(const std::vector<std::vector<int>>* known = nullptr);

  // Results, read by the caller after the stages.
  int m_numberOfLevels;
  int m_bottomLevel;
  // (N+1) x (N+1): [i][j] = number of classes alive exactly at level indices i..j
  // (j = N-1: alive at the last level). Row N and column N stay 0.
  std::vector<std::vector<int>> m_intervalCounts;
  // Per start level index, the accepted paths in order of acceptance.
  std::vector<std::vector<Path>> m_paths;

 private:
  using BitVector = std::vector<bool>;

  void announceLevels() const;
  static void checkInnerSizes(int level, int previousRows, int columns);
  using LevelMatrix = PackedColumnMatrix<PersistenceScalar>;
  template <typename Matrix>
  static LevelMatrix levelMatrixOf(Matrix& matrix, int generators);
  static BitVector rowsHeld(const LevelMatrix& matrix);

  void prepareLevels(std::vector<LevelMatrix>& matrices, const std::vector<BitVector>& imaged);
  void refreshBranching();
  bool extractIntervalPaths(int startLevel);
  std::vector<int> liveGenerators() const;
  std::vector<PackedColumns> restrictedDuals();
  bool takeKnownIntervals(const std::vector<std::vector<int>>& known, const std::vector<int>& alive);
  int generatorCount(int level) const {
    return level + 1 < m_numberOfLevels ? m_levelColumns[static_cast<std::size_t>(level)].numberOfColumns()
                                        : m_lastLevelGenerators;
  }

  int m_lastLevelGenerators = 0;
  std::vector<LevelMatrix> m_levelColumns;  // matrix k maps level k into level k + 1
  std::vector<BitVector> m_born;
  std::vector<BitVector> m_alive;
  std::vector<BitVector> m_branching;
  // Branching marks (level, generator) set by path extraction and not yet propagated.
  std::vector<std::pair<int, int>> m_newBranching;
};

template <typename Matrix>
LevelPersistence::LevelPersistence(std::vector<Matrix> matrices, int bottomLevel, int singleLevelGenerators)
    : m_numberOfLevels(static_cast<int>(matrices.size()) + 1), m_bottomLevel(bottomLevel) {
  announceLevels();
  // The sizes of matrix k are checked before its entries.
  std::vector<LevelMatrix> levelMatrices(matrices.size());
  std::vector<BitVector> imaged(matrices.size());  // the rows of each matrix that hold an entry
  int previousRows = 0;
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    int generators = matrices[k].numberOfColumns();
    if (k > 0) {
      checkInnerSizes(static_cast<int>(k), previousRows, generators);
      if (generators == 0) generators = previousRows;  // such generators have no images
    }
    previousRows = matrices[k].numberOfRows();
    levelMatrices[k] = levelMatrixOf(matrices[k], generators);
    matrices[k] = Matrix();
    imaged[k] = rowsHeld(levelMatrices[k]);
  }
  m_lastLevelGenerators = matrices.empty() ? singleLevelGenerators : previousRows;
  prepareLevels(levelMatrices, imaged);
}

// A packed matrix of persistence scalars with its generators is taken as it is; any other
// is packed anew in parallel blocks of columns, its values taken as persistence scalars and
// those that are 0 there left out.
template <typename Matrix>
LevelPersistence::LevelMatrix LevelPersistence::levelMatrixOf(Matrix& matrix, int generators) {
  if constexpr (std::is_same_v<Matrix, LevelMatrix>) {
    if (matrix.numberOfColumns() == generators) return std::move(matrix);
  }
  constexpr std::size_t blockColumns = 1 << 12;
  const auto given = static_cast<std::size_t>(matrix.numberOfColumns());
  const auto all = static_cast<std::size_t>(generators);
  const std::size_t blocks = (all + blockColumns - 1) / blockColumns;
  typename LevelMatrix::Store::Builder builder(all);
  std::vector<std::size_t> entries(blocks, 0);
  parallelFor(blocks, [&](std::size_t b) {
    typename LevelMatrix::Column column;
    for (std::size_t c = b * blockColumns; c < std::min(all, (b + 1) * blockColumns); ++c) {
      column.clear();
      if (c < given)
        for (const auto& entry : matrix.column(static_cast<int>(c))) {
          const PersistenceScalar value = guardedEntry(PersistenceScalar(static_cast<int>(entry.value)));
          if (value != PersistenceScalar(0)) column.append(RowCode(static_cast<std::uint32_t>(entry.row)), value);
        }
      entries[b] += column.size();
      builder.pack(c, column);
    }
  });
  std::size_t total = 0;
  for (const std::size_t count : entries) total += count;
  return LevelMatrix(matrix.numberOfRows(), builder.finish(), total);
}

#endif
