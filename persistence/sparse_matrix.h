#ifndef VORREL_PERSISTENCE_SPARSE_MATRIX_H
#define VORREL_PERSISTENCE_SPARSE_MATRIX_H

// Sparse vectors and row-sparse matrices of the interval computation. Arithmetic is the
// build's persistence scalar: int, or Z2 in both Z2 variants. Integer sums and products
// are guarded: a result beyond the range of guarded_arithmetic.h throws PersistenceOverflow.

#include <vector>

#include "algebra/coefficients.h"
#include "homology/chain.h"

using PersistenceScalar = Coefficients::PersistenceScalar;
// An int-indexed chain with the persistence arithmetic.
using IndexChain = Chain<int, PersistenceScalar>;

// row += factor * other, erasing entries that become 0. The merge is built in `scratch`,
// which then takes the old row's storage, so repeated calls allocate nothing once warm.
void addMultipleOf(IndexChain& row, PersistenceScalar factor, const IndexChain& other,
                   IndexChain& scratch);

// A matrix stored as one sparse chain per row, keyed by 1-based column number.
// A matrix with no rows or no columns is the zero matrix.
class SparseMatrix {
 public:
  // Note the order: columns first, then rows.
  SparseMatrix(int columns, int rows);

  int rows() const { return m_rows; }
  int columns() const { return m_columns; }
  bool isZeroSized() const { return m_rows == 0 || m_columns == 0; }

  // Entry (i, i) = 1 for i = 1 .. rows; other entries are left as they are.
  void setIdentity();
  // Entry at 1-based row and column; 0 when absent.
  PersistenceScalar entry(int row, int column) const;

  IndexChain& operator[](int rowIndex) { return m_rowChains[static_cast<std::size_t>(rowIndex)]; }
  const IndexChain& operator[](int rowIndex) const {
    return m_rowChains[static_cast<std::size_t>(rowIndex)];
  }

  // Marks the matrix as zero: every row emptied, no columns.
  void makeZero();

  // The transpose: `columns` rows and `rows` columns.
  SparseMatrix transposed() const;

  // this = this * right, row by row (row i of the result is the sum of the rows j of
  // right weighted by entry (i, j) of this). With right = transpose(X) this is this times
  // transpose(X): entry (i, k) is the scalar product of row i of this with row k of X.
  // Keys of this beyond the rows of right read as zero rows. Row and column counts stay.
  void multiplyOnRightBy(const SparseMatrix& right);

 private:
  std::vector<IndexChain> m_rowChains;
  int m_rows;
  int m_columns;
};

#endif
