#ifndef VORREL_ALGEBRA_MATRIX_H
#define VORREL_ALGEBRA_MATRIX_H

// Dense run-time sized matrices over int or Z2Scalar: storage, slices, products and
// the text form (algebra/matrix_text.h). Rows and columns are numbered from 1.

#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "algebra/scalar.h"
#include "algebra/vector.h"

namespace quorl {
namespace vectalg {

// Declared ahead because a Matrix constructor takes a slice, while the slice's members in turn use
// Matrix.
template <typename MatrixType>
struct MatrixSlice;

// Row-major matrix; the template sizes are 0 in every use (sizes set at run time).
template <typename Scalar, int kRows = 0, int kCols = 0>
class Matrix {
 public:
  using ScalarType = Scalar;

  Matrix() = default;
  Matrix(int rows, int cols) : m_storage(entryCount(rows, cols)), m_rows(rows), m_cols(cols) {}
  explicit Matrix(const MatrixSlice<Matrix>& slice);

  static Matrix identity(int n) {
    Matrix m(n, n);
    for (int i = 1; i <= n; ++i) m(i, i) = Scalar(1);
    return m;
  }

  int numberOfRows() const { return m_rows; }
  int numberOfColumns() const { return m_cols; }

  // With 3 columns, (2, 3) maps to offset (2 - 1) * 3 + 2 = 5. Indices are not checked here, so
  // callers must keep them within the matrix.
  Scalar& operator()(int i, int j) { return m_storage[(i - 1) * m_cols + (j - 1)]; }
  const Scalar& operator()(int i, int j) const { return m_storage[(i - 1) * m_cols + (j - 1)]; }

  MatrixRow<Scalar> row(int i) { return {data() + (i - 1) * m_cols, m_cols}; }
  MatrixRow<const Scalar> row(int i) const { return {data() + (i - 1) * m_cols, m_cols}; }
  // Neighbours in a column lie m_cols entries apart, so that is the stride and m_rows the length.
  // A later resize can leave such a view dangling.
  MatrixColumn<Scalar> column(int j) { return {data() + (j - 1), m_cols, m_rows}; }
  MatrixColumn<const Scalar> column(int j) const { return {data() + (j - 1), m_cols, m_rows}; }

  Scalar* data() { return m_storage.data(); }
  const Scalar* data() const { return m_storage.data(); }
  const Vector<Scalar>& storage() const { return m_storage; }

  // Every entry 0.
  void clear() { m_storage.clear(); }

  // rows x cols zeros.
  void resize(int rows, int cols) {
    m_storage.resize(entryCount(rows, cols));
    m_rows = rows;
    m_cols = cols;
  }

  void setToIdentity() {
    if (m_rows != m_cols)
      throw std::range_error("Matrix<Scalar,rows,cols>::setToIdentity: rows!=cols");
    // Clearing first removes old off-diagonal entries, since the loop writes only the diagonal.
    m_storage.clear();
    for (int i = 1; i <= m_rows; ++i) (*this)(i, i) = Scalar(1);
  }

  friend bool operator==(const Matrix& a, const Matrix& b) {
    // The shape must be compared too: a 2 x 3 and a 3 x 2 matrix can have identical storage.
    return a.m_rows == b.m_rows && a.m_cols == b.m_cols && a.m_storage == b.m_storage;
  }
  friend bool operator!=(const Matrix& a, const Matrix& b) { return !(a == b); }

 private:
  // rows * cols, which must fit the int entry indices.
  static int entryCount(int rows, int cols) {
    const long long entries = static_cast<long long>(rows) * cols;
    if (entries > std::numeric_limits<int>::max())
      throw std::length_error("Matrix<Scalar,rows,cols>: rows*cols exceeds the entry index range");
    return static_cast<int>(entries);
  }

  Vector<Scalar> m_storage;
  int m_rows = 0;
  int m_cols = 0;
};

// A rectangle of a matrix, 1-based and inclusive; empty when a last bound is below its first.
template <typename MatrixType>
struct MatrixSlice {
  // Not owned; the matrix must outlive every use of the slice.
  const MatrixType* matrix;
  int firstRow;
  int lastRow;
  int firstColumn;
  int lastColumn;

  int numberOfRows() const { return lastRow < firstRow ? 0 : lastRow - firstRow + 1; }
  int numberOfColumns() const { return lastColumn < firstColumn ? 0 : lastColumn - firstColumn + 1; }

  bool isNonZero() const {
    using Scalar = typename MatrixType::ScalarType;
    // An empty slice never enters the loops and counts as zero, which lets smithNormalForm stop
    // once no rows or columns remain.
    for (int i = firstRow; i <= lastRow; ++i)
      for (int j = firstColumn; j <= lastColumn; ++j)
        if ((*matrix)(i, j) != Scalar(0)) return true;
    return false;
  }
};

// Delegating first sets the size, so the loops can use m_rows and m_cols. An empty range gives a
// dimension of 0 while the other is kept.
template <typename Scalar, int kRows, int kCols>
Matrix<Scalar, kRows, kCols>::Matrix(const MatrixSlice<Matrix>& slice)
    : Matrix(slice.numberOfRows(), slice.numberOfColumns()) {
  for (int i = 1; i <= m_rows; ++i)
    for (int j = 1; j <= m_cols; ++j)
      (*this)(i, j) = (*slice.matrix)(slice.firstRow + i - 1, slice.firstColumn + j - 1);
}

// Columns first..last of m (a copy).
template <typename Scalar>
Matrix<Scalar> columnsOf(const Matrix<Scalar>& m, int first, int last) {
  // When first is last + 1 the result has no columns but all rows, as for the kernel basis of a
  // matrix with full column rank.
  return Matrix<Scalar>(MatrixSlice<Matrix<Scalar>>{&m, 1, m.numberOfRows(), first, last});
}

// Rows first..last of m (a copy).
template <typename Scalar>
Matrix<Scalar> rowsOf(const Matrix<Scalar>& m, int first, int last) {
  return Matrix<Scalar>(MatrixSlice<Matrix<Scalar>>{&m, first, last, 1, m.numberOfColumns()});
}

// The product a * b. Accumulates row by row (i, k, j order, skipping zero factors),
// which gives the same sums as the entry-by-entry definition. A term or partial sum
// beyond the scalar's range throws CoefficientOverflow.
template <typename Scalar>
Matrix<Scalar> matrixByMatrix(const Matrix<Scalar>& a, const Matrix<Scalar>& b) {
  if (b.numberOfRows() != a.numberOfColumns())
    throw std::range_error("operator quorl::vectalg::matrixByMatrix: incompatible matrix dimensions");
  const int n = a.numberOfRows(), inner = a.numberOfColumns(), p = b.numberOfColumns();
  Matrix<Scalar> result(n, p);
  bool overflowed = false;
  for (int i = 0; i < n; ++i) {
    Scalar* out = result.data() + i * p;
    const Scalar* aRow = a.data() + i * inner;
    for (int k = 0; k < inner; ++k) {
      const Scalar f = aRow[k];
      if (f == Scalar(0)) continue;
      const Scalar* bRow = b.data() + k * p;
      for (int j = 0; j < p; ++j) overflowed |= combinationOverflows(out[j], f, bRow[j], out[j]);
    }
  }
  throwIfOverflowed(overflowed);
  return result;
}

template <typename Scalar>
Matrix<Scalar> operator*(const Matrix<Scalar>& a, const Matrix<Scalar>& b) {
  return matrixByMatrix(a, b);
}

namespace detail {
// A vector with few non-zero entries (the coordinates of a chain that meets a few cells of
// a basis) is multiplied over those alone: a zero entry leaves a row's sum as it is and
// cannot overflow it, so each sum takes the same steps in the same order as over the whole
// row, and the result and its overflow checks are the same.
template <typename Scalar, typename Entries>
Vector<Scalar> matrixTimesEntries(const Matrix<Scalar>& a, const Entries& v, int length) {
  if (length != a.numberOfColumns())
    throw std::range_error("operator Matrix*Vector: incompatible dimensions");
  const int n = a.numberOfRows(), m = a.numberOfColumns();
  Vector<Scalar> result(n);
  bool overflowed = false;
  // The non-zero entries, listed until they are a quarter of the length.
  const auto few = [m](std::size_t count) { return count * 4 < static_cast<std::size_t>(m); };
  std::vector<int> nonZero;
  for (int k = 0; k < m && few(nonZero.size()); ++k)
    if (Scalar(v[k]) != Scalar(0)) nonZero.push_back(k);
  if (few(nonZero.size())) {
    std::vector<Scalar> values(nonZero.size());
    for (std::size_t e = 0; e < nonZero.size(); ++e) values[e] = Scalar(v[nonZero[e]]);
    for (int i = 0; i < n; ++i) {
      const Scalar* aRow = a.data() + static_cast<long>(i) * m;
      Scalar sum(0);
      for (std::size_t e = 0; e < nonZero.size(); ++e)
        overflowed |= combinationOverflows(sum, aRow[nonZero[e]], values[e], sum);
      result[i] = sum;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const Scalar* aRow = a.data() + static_cast<long>(i) * m;
      Scalar sum(0);
      for (int k = 0; k < m; ++k) overflowed |= combinationOverflows(sum, aRow[k], Scalar(v[k]), sum);
      result[i] = sum;
    }
  }
  throwIfOverflowed(overflowed);
  return result;
}
}  // namespace detail

template <typename Scalar>
Vector<Scalar> operator*(const Matrix<Scalar>& a, const Vector<Scalar>& v) {
  return detail::matrixTimesEntries(a, v, v.length());
}

// Multiplies a column view in place, so IntegerSolver can take a matrix column as right-hand side
// without copying it into a Vector.
template <typename Scalar, typename Entry>
Vector<Scalar> operator*(const Matrix<Scalar>& a, const MatrixColumn<Entry>& c) {
  return detail::matrixTimesEntries(a, c, c.length);
}

}  // namespace vectalg
}  // namespace quorl

#include "algebra/matrix_text.h"

#endif
