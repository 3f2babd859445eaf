#ifndef VORREL_PERSISTENCE_COLUMN_COUNTS_H
#define VORREL_PERSISTENCE_COLUMN_COUNTS_H

#include <cstddef>

// The columns of a matrix: all of them, those with no non-zero entry and those with
// exactly one (of any value). The rest are the complex generators.
struct ColumnCounts {
  int zero = 0;
  int single = 0;
  int columns = 0;
  int complex() const { return columns - zero - single; }
};

// A column (sparse or packed) holds its non-zero entries only.
template <typename Matrix>
ColumnCounts countColumns(const Matrix& matrix) {
  ColumnCounts counts;
  counts.columns = matrix.numberOfColumns();
  for (int j = 0; j < matrix.numberOfColumns(); ++j) {
    const std::size_t nonZero = matrix.column(j).size();
    if (nonZero == 0) ++counts.zero;
    if (nonZero == 1) ++counts.single;
  }
  return counts;
}

#endif
