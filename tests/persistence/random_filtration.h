/*
 * Builds a seeded chain of sparse matrices in which the row count of one map becomes the column
 * count of the next, so neighbouring maps compose.
 */
#ifndef VORREL_TESTS_PERSISTENCE_RANDOM_FILTRATION_H
#define VORREL_TESTS_PERSISTENCE_RANDOM_FILTRATION_H

// Inclusion-like maps between `levels` levels of `smallest` to `largest` generators: most
// columns one entry, some two or three (merges that branch the paths), some none, entries
// 1, -1 or 2.

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "homology/sparse_column_matrix.h"

inline std::vector<SparseColumnMatrix<int>> randomFiltration(unsigned seed, int levels, int smallest, int largest) {
  using Matrix = SparseColumnMatrix<int>;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> sizes(smallest, largest), percent(0, 99);
  std::vector<Matrix> matrices;
  int columns = sizes(random);
  // One map per pair of neighbouring levels: 12 levels give 11 matrices, a single level none.
  for (int k = 0; k + 1 < levels; ++k) {
    const int rows = sizes(random);
    Matrix matrix(rows, 0);
    // Needs rows of at least 1, so `smallest` must be positive.
    std::uniform_int_distribution<int> row(0, rows - 1);
    for (int c = 0; c < columns; ++c) {
      const int kind = percent(random);
      const int terms = kind < 10 ? 0 : kind < 75 ? 1 : kind < 92 ? 2 : 3;
      std::vector<int> picked;
      for (int t = 0; t < terms; ++t) picked.push_back(row(random));
      std::sort(picked.begin(), picked.end());
      // Drops repeated rows, which sorting made adjacent: picks 5, 2, 5 leave 2, 5, fewer entries
      // than `terms`.
      picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
      std::vector<Matrix::Entry> column;
      // The second draw splits the remaining 20% evenly, about 10% each for -1 and 2.
      for (int r : picked) column.push_back({r, percent(random) < 80 ? 1 : percent(random) < 50 ? -1 : 2});
      matrix.appendColumn(column);
    }
    matrices.push_back(std::move(matrix));
    columns = rows;
  }
  return matrices;
}

#endif
