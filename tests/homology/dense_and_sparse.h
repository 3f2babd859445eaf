/*
 * Converts between dense matrices indexed from 1 and sparse columns indexed from 0, so rows and
 * columns shift by one in each direction. Zeros are dropped on the way to the sparse form.
 */
#ifndef VORREL_TESTS_HOMOLOGY_DENSE_AND_SPARSE_H
#define VORREL_TESTS_HOMOLOGY_DENSE_AND_SPARSE_H

// Conversions between dense and sparse column matrices, for writing cases and checking
// results in the dense form.

#include <vector>

#include "algebra/matrix.h"
#include "homology/sparse_column_matrix.h"

template <typename Scalar>
quorl::vectalg::Matrix<Scalar> denseOf(const SparseColumnMatrix<Scalar>& m) {
  // Only stored entries are written below, so the rest of the result relies on the matrix starting
  // out as zero.
  quorl::vectalg::Matrix<Scalar> dense(m.numberOfRows(), m.numberOfColumns());
  for (int c = 0; c < m.numberOfColumns(); ++c)
    for (const auto& e : m.column(c)) dense(e.row + 1, c + 1) = e.value;
  return dense;
}

template <typename Scalar>
SparseColumnMatrix<Scalar> sparseOf(const quorl::vectalg::Matrix<Scalar>& m) {
  using Entry = typename SparseColumnMatrix<Scalar>::Entry;
  SparseColumnMatrix<Scalar> sparse(m.numberOfRows(), 0);
  std::vector<Entry> column;
  for (int c = 1; c <= m.numberOfColumns(); ++c) {
    column.clear();
    for (int r = 1; r <= m.numberOfRows(); ++r)
      if (m(r, c) != Scalar(0)) column.push_back(Entry{r - 1, m(r, c)});
    // An all-zero column is appended too, as an empty one; skipping it would renumber the columns
    // after it.
    sparse.appendColumn(column);
  }
  return sparse;
}

template <typename Scalar>
std::vector<SparseColumnMatrix<Scalar>> sparseOf(const std::vector<quorl::vectalg::Matrix<Scalar>>& matrices) {
  std::vector<SparseColumnMatrix<Scalar>> result;
  for (const auto& m : matrices) result.push_back(sparseOf(m));
  return result;
}

#endif
