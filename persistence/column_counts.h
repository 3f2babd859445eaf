#ifndef VORREL_PERSISTENCE_COLUMN_COUNTS_H
#define VORREL_PERSISTENCE_COLUMN_COUNTS_H

#include "algebra/matrix.h"

// The columns of a matrix: all of them, those with no non-zero entry and those with
// exactly one (of any value). The rest are the complex generators.
struct ColumnCounts {
  int zero = 0;
  int single = 0;
  int columns = 0;
  int complex() const { return columns - zero - single; }
};

template <typename Scalar>
ColumnCounts countColumns(const quorl::vectalg::Matrix<Scalar>& matrix) {
  ColumnCounts counts;
  counts.columns = matrix.numberOfColumns();
  for (int j = 1; j <= matrix.numberOfColumns(); ++j) {
    int nonZero = 0;
    for (int i = 1; i <= matrix.numberOfRows() && nonZero < 2; ++i)
      if (matrix(i, j) != Scalar(0)) ++nonZero;
    if (nonZero == 0) ++counts.zero;
    if (nonZero == 1) ++counts.single;
  }
  return counts;
}

#endif
