#ifndef VORREL_PERSISTENCE_LEVEL_PERSISTENCE_H
#define VORREL_PERSISTENCE_LEVEL_PERSISTENCE_H

// Persistence intervals and interval paths of one homology grade, computed from the
// inclusion matrices between consecutive levels.

#include <cstddef>
#include <exception>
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
  template <typename MatrixScalar>
  LevelPersistence(const std::vector<SparseColumnMatrix<MatrixScalar>>& matrices, int bottomLevel,
                   int singleLevelGenerators = 0);

  // Optional path stage: follows born generators through unique live images.
  void simplifyByPaths();
  // Closing stage, run once and last: intervals from the ranks of the composed remaining
  // maps (one sweep up the levels, see interval_sweep.h); it releases the maps.
  void findRemainingIntervals();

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
  static ColumnMatrix columnsOf(const SparseColumnMatrix<MatrixScalar>& matrix, int generators);

  void prepareLevels(std::vector<ColumnMatrix>& columns);
  void refreshBranching();
  bool extractIntervalPaths(int startLevel);
  std::vector<int> liveGenerators() const;
  std::vector<ColumnMatrix> simplifyGenerators(const std::vector<int>& alive);
  int generatorCount(int level) const { return static_cast<int>(m_levelColumns[level].size()); }

  int m_lastLevelGenerators = 0;
  std::vector<ColumnMatrix> m_levelColumns;
  std::vector<BitVector> m_born;
  std::vector<BitVector> m_alive;
  std::vector<BitVector> m_branching;
  // Branching marks (level, generator) set by path extraction and not yet propagated.
  std::vector<std::pair<int, int>> m_newBranching;
};

template <typename MatrixScalar>
LevelPersistence::LevelPersistence(const std::vector<SparseColumnMatrix<MatrixScalar>>& matrices,
                                   int bottomLevel, int singleLevelGenerators)
    : m_numberOfLevels(static_cast<int>(matrices.size()) + 1), m_bottomLevel(bottomLevel) {
  announceLevels();
  // The matrices are converted side by side; the failures are then raised as a conversion
  // in order would meet them: the sizes of matrix k are checked before its entries.
  std::vector<ColumnMatrix> columns(matrices.size());
  std::vector<std::exception_ptr> failures(matrices.size());
  parallelFor(matrices.size(), [&](std::size_t k) {
    int generators = matrices[k].numberOfColumns();
    if (k > 0 && generators == 0) generators = matrices[k - 1].numberOfRows();  // such generators have no images
    try {
      columns[k] = columnsOf(matrices[k], generators);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  });
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    if (k > 0) checkInnerSizes(static_cast<int>(k), matrices[k - 1].numberOfRows(), matrices[k].numberOfColumns());
    if (failures[k]) std::rethrow_exception(failures[k]);
  }
  m_lastLevelGenerators = matrices.empty() ? singleLevelGenerators : matrices.back().numberOfRows();
  prepareLevels(columns);
}

template <typename MatrixScalar>
ColumnMatrix LevelPersistence::columnsOf(const SparseColumnMatrix<MatrixScalar>& matrix, int generators) {
  ColumnMatrix chains(static_cast<std::size_t>(generators));
  for (int i = 0; i < matrix.numberOfColumns(); ++i) {
    IndexChain& chain = chains[static_cast<std::size_t>(i)];
    chain.reserve(matrix.column(i).size());
    for (const auto& entry : matrix.column(i)) {
      const PersistenceScalar value = guardedEntry(PersistenceScalar(static_cast<int>(entry.value)));
      if (value != PersistenceScalar(0)) chain.append(entry.row, value);
    }
  }
  return chains;
}

#endif
