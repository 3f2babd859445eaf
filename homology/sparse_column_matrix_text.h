#ifndef VORREL_HOMOLOGY_SPARSE_COLUMN_MATRIX_TEXT_H
#define VORREL_HOMOLOGY_SPARSE_COLUMN_MATRIX_TEXT_H

// The dense matrix text (algebra/matrix_text.h) of a sparse column matrix, written and
// read without a dense copy: the text goes through the matrix's transpose, whose columns
// are the rows of the text.

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "algebra/matrix_text.h"
#include "homology/sparse_column_matrix.h"

template <typename Scalar>
std::ostream& operator<<(std::ostream& out, const SparseColumnMatrix<Scalar>& m) {
  namespace detail = quorl::vectalg::detail;
  const int cols = m.numberOfColumns();
  const SparseColumnMatrix<Scalar> byRows = m.transposed();
  std::string zeros;  // "0," once per column: the text of any run of zero entries
  for (int k = 0; k < cols; ++k) zeros += "0,";
  detail::writeMatrixText(out, m.numberOfRows(), cols, [&](int i, detail::TextBuffer& text) {
    int next = 0;  // the first column not yet written
    for (const auto& e : byRows.column(i)) {
      text.put(zeros.data(), 2 * static_cast<std::size_t>(e.row - next));
      text.putNumber(e.value);
      if (e.row + 1 < cols) text.put(',');
      next = e.row + 1;
    }
    if (next < cols) text.put(zeros.data(), 2 * static_cast<std::size_t>(cols - next) - 1);
  });
  return out;
}

// Reads the matrix text into a sparse matrix, holding only the non-zero entries read.
// Failures are those of the dense reader: the matrix is left unchanged by a failure
// inside a row and holds the rows read when the input ends before the closing brace.
template <typename Scalar>
std::istream& operator>>(std::istream& in, SparseColumnMatrix<Scalar>& m) {
  using Entry = typename SparseColumnMatrix<Scalar>::Entry;
  SparseColumnMatrix<Scalar> byRows;  // column i: the entries of row i
  std::vector<Entry> nonZero;
  const int rows = quorl::vectalg::detail::readMatrixRows<Scalar>(in, [&](const std::vector<Scalar>& row) {
    if (byRows.numberOfColumns() == 0) byRows = SparseColumnMatrix<Scalar>(static_cast<int>(row.size()), 0);
    nonZero.clear();
    for (std::size_t k = 0; k < row.size(); ++k)
      if (row[k] != Scalar(0)) nonZero.push_back(Entry{static_cast<int>(k), row[k]});
    byRows.appendColumn(nonZero);
  });
  m = rows == 0 ? SparseColumnMatrix<Scalar>() : byRows.transposed();
  quorl::vectalg::detail::failAtEndOfMatrixInput(in);
  return in;
}

#endif
