#ifndef VORREL_PERSISTENCE_LEVEL_PERSISTENCE_H
#define VORREL_PERSISTENCE_LEVEL_PERSISTENCE_H

// Persistence intervals and interval paths of one homology grade, computed from the
// inclusion matrices between consecutive levels.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "algebra/coefficients.h"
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
  // level index k+1 (rows). Writes "Number of levels is N" to the log. Throws the string
  // "Inconsistent matrix dimensions for level k\n" when inner sizes disagree.
  // An empty list describes one level with `singleLevelGenerators` generators and no map.
  // Entries of int or Z2 matrices are taken as persistence scalars (mod 2 in Z2 builds);
  // an integer entry of the lowest int throws PersistenceOverflow, and so does any entry of
  // the closing stage's eliminations beyond the range of guarded_arithmetic.h.
  // Each matrix is released once converted: the maps are held once, plus the one being
  // converted.
  template <typename MatrixScalar>
  LevelPersistence(std::vector<SparseColumnMatrix<MatrixScalar>> matrices, int bottomLevel,
                   int singleLevelGenerators = 0);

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
  template <typename MatrixScalar>
  static PackedColumns columnsOf(const SparseColumnMatrix<MatrixScalar>& matrix, int generators);

  void prepareLevels(std::vector<PackedColumns>& columns);
  void refreshBranching();
  bool extractIntervalPaths(int startLevel);
  std::vector<int> liveGenerators() const;
  std::vector<PackedColumns> restrictedDuals();
  bool takeKnownIntervals(const std::vector<std::vector<int>>& known, const std::vector<int>& alive);
  int generatorCount(int level) const { return static_cast<int>(m_levelColumns[level].columns()); }

  int m_lastLevelGenerators = 0;
  std::vector<PackedColumns> m_levelColumns;
  std::vector<BitVector> m_born;
  std::vector<BitVector> m_alive;
  std::vector<BitVector> m_branching;
  // Branching marks (level, generator) set by path extraction and not yet propagated.
  std::vector<std::pair<int, int>> m_newBranching;
};

template <typename MatrixScalar>
LevelPersistence::LevelPersistence(std::vector<SparseColumnMatrix<MatrixScalar>> matrices, int bottomLevel,
                                   int singleLevelGenerators)
    : m_numberOfLevels(static_cast<int>(matrices.size()) + 1), m_bottomLevel(bottomLevel) {
  announceLevels();
  // The sizes of matrix k are checked before its entries.
  std::vector<PackedColumns> columns(matrices.size());
  int previousRows = 0;
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    int generators = matrices[k].numberOfColumns();
    if (k > 0) {
      checkInnerSizes(static_cast<int>(k), previousRows, generators);
      if (generators == 0) generators = previousRows;  // such generators have no images
    }
    previousRows = matrices[k].numberOfRows();
    columns[k] = columnsOf(matrices[k], generators);
    matrices[k] = SparseColumnMatrix<MatrixScalar>();
  }
  m_lastLevelGenerators = matrices.empty() ? singleLevelGenerators : previousRows;
  prepareLevels(columns);
}

// The columns are converted in parallel blocks: first their sizes, then their entries.
template <typename MatrixScalar>
PackedColumns LevelPersistence::columnsOf(const SparseColumnMatrix<MatrixScalar>& matrix, int generators) {
  constexpr std::size_t blockColumns = 1 << 12;
  const auto given = static_cast<std::size_t>(matrix.numberOfColumns());
  const std::size_t blocks = (given + blockColumns - 1) / blockColumns;
  const auto valueOf = [](const auto& entry) {
    return guardedEntry(PersistenceScalar(static_cast<int>(entry.value)));
  };
  PackedColumns packed;
  packed.rows = matrix.numberOfRows();
  packed.starts.assign(static_cast<std::size_t>(generators) + 1, 0);
  parallelFor(blocks, [&](std::size_t b) {
    for (std::size_t c = b * blockColumns; c < std::min(given, (b + 1) * blockColumns); ++c)
      for (const auto& entry : matrix.column(static_cast<int>(c))) packed.starts[c + 1] += valueOf(entry) != PersistenceScalar(0);
  });
  for (std::size_t c = 1; c < packed.starts.size(); ++c) packed.starts[c] += packed.starts[c - 1];
  packed.entries.resize(packed.starts.back());
  parallelFor(blocks, [&](std::size_t b) {
    for (std::size_t c = b * blockColumns; c < std::min(given, (b + 1) * blockColumns); ++c) {
      std::size_t place = packed.starts[c];
      for (const auto& entry : matrix.column(static_cast<int>(c))) {
        const PersistenceScalar value = valueOf(entry);
        if (value != PersistenceScalar(0)) packed.entries[place++] = {entry.row, value};
      }
    }
  });
  return packed;
}

#endif
