#ifndef VORREL_TESTS_PERSISTENCE_COLUMN_MAPS_H
#define VORREL_TESTS_PERSISTENCE_COLUMN_MAPS_H

// Maps written as one chain per column, and the packed forms that the interval searches
// take, made here by plain loops.

#include <cstddef>
#include <vector>

#include "homology/packed_column_matrix.h"
#include "homology/sparse_column_matrix.h"
#include "persistence/sparse_matrix.h"

// Column g holds the images of generator g (0-based rows).
using ColumnMatrix = std::vector<IndexChain>;

inline PackedColumns packedOf(const ColumnMatrix& columns, int rows) {
  PackedColumns matrix;
  matrix.rows = rows;
  for (const IndexChain& column : columns) {
    for (const auto& entry : column) matrix.entries.push_back(entry);
    matrix.starts.push_back(matrix.entries.size());
  }
  return matrix;
}

// The same matrix packed as the levels' maps are held.
inline PackedColumnMatrix<PersistenceScalar> packedMatrixOf(const ColumnMatrix& columns, int rows) {
  using Sparse = SparseColumnMatrix<PersistenceScalar>;
  Sparse matrix(rows, 0);
  std::vector<Sparse::Entry> entries;
  for (const IndexChain& column : columns) {
    entries.clear();
    for (const auto& entry : column) entries.push_back({entry.first, entry.second});
    matrix.appendColumn(entries);
  }
  return PackedColumnMatrix<PersistenceScalar>(matrix);
}

// The duals of maps[k], from generators[k] to generators[k + 1] generators.
inline std::vector<PackedColumns> dualsOf(const std::vector<ColumnMatrix>& maps, const std::vector<int>& generators) {
  std::vector<PackedColumns> duals;
  for (std::size_t k = 0; k < maps.size(); ++k) {
    ColumnMatrix transpose(static_cast<std::size_t>(generators[k + 1]));
    for (std::size_t g = 0; g < maps[k].size(); ++g)
      for (const auto& entry : maps[k][g]) transpose[static_cast<std::size_t>(entry.first)].append(static_cast<int>(g), entry.second);
    duals.push_back(packedOf(transpose, generators[k]));
  }
  return duals;
}

#endif
