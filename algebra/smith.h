#ifndef VORREL_ALGEBRA_SMITH_H
#define VORREL_ALGEBRA_SMITH_H

// Exact integer (or Z2) linear algebra on dense matrices: tracked elementary operations,
// column echelon form with kernel and image bases, Smith normal form, quotient groups and
// integer solutions of linear systems. Rows, columns and ranges are 1-based and inclusive.
//
// Companions: every row operation on B is applied to Qinv and inversely (as a column
// operation) to Q; every column operation on B to R and inversely (as a row operation) to
// Rinv. Starting from identities, Qinv * B0 * R = B holds throughout.
//
// Integer entries, multipliers and quotients that leave the int range throw
// CoefficientOverflow (algebra/coefficient_arithmetic.h); the matrix is then left part way
// through the operation.

#include "algebra/coefficient_arithmetic.h"
#include "algebra/matrix.h"

namespace quorl {
namespace vectalg {

// ---- elementary operations ----

template <typename Scalar>
void swapRows(Matrix<Scalar>& m, int i, int j) {
  if (i == j) return;
  Scalar* a = m.row(i).first;
  Scalar* b = m.row(j).first;
  for (int k = 0; k < m.numberOfColumns(); ++k) std::swap(a[k], b[k]);
}

template <typename Scalar>
void swapColumns(Matrix<Scalar>& m, int i, int j) {
  if (i == j) return;
  for (int r = 1; r <= m.numberOfRows(); ++r) std::swap(m(r, i), m(r, j));
}

template <typename Scalar>
void scaleRow(Matrix<Scalar>& m, int i, Scalar s) {
  Scalar* a = m.row(i).first;
  bool overflowed = false;
  for (int k = 0; k < m.numberOfColumns(); ++k) overflowed |= productOverflows(a[k], s, a[k]);
  throwIfOverflowed(overflowed);
}

template <typename Scalar>
void scaleColumn(Matrix<Scalar>& m, int j, Scalar s) {
  bool overflowed = false;
  for (int r = 1; r <= m.numberOfRows(); ++r) overflowed |= productOverflows(m(r, j), s, m(r, j));
  throwIfOverflowed(overflowed);
}

// row i := row i + q * row j
template <typename Scalar>
void addRowMultiple(Matrix<Scalar>& m, int i, int j, Scalar q) {
  Scalar* target = m.row(i).first;
  const Scalar* source = m.row(j).first;
  bool overflowed = false;
  for (int k = 0; k < m.numberOfColumns(); ++k)
    overflowed |= combinationOverflows(target[k], q, source[k], target[k]);
  throwIfOverflowed(overflowed);
}

// column j := column j + q * column i
template <typename Scalar>
void addColumnMultiple(Matrix<Scalar>& m, int i, int j, Scalar q) {
  bool overflowed = false;
  for (int r = 1; r <= m.numberOfRows(); ++r)
    overflowed |= combinationOverflows(m(r, j), q, m(r, i), m(r, j));
  throwIfOverflowed(overflowed);
}

// ---- tracked operations ----

template <typename Scalar>
void swapRowsTracked(Matrix<Scalar>& b, Matrix<Scalar>& q, Matrix<Scalar>& qInv, int i, int j) {
  swapRows(b, i, j);
  swapColumns(q, i, j);
  swapRows(qInv, i, j);
}

template <typename Scalar>
void swapColumnsTracked(Matrix<Scalar>& b, Matrix<Scalar>& r, Matrix<Scalar>& rInv, int i, int j) {
  swapColumns(b, i, j);
  swapColumns(r, i, j);
  swapRows(rInv, i, j);
}

// Used with s = -1 only, which is its own inverse.
template <typename Scalar>
void scaleRowTracked(Matrix<Scalar>& b, Matrix<Scalar>& q, Matrix<Scalar>& qInv, int i, Scalar s) {
  scaleRow(b, i, s);
  scaleColumn(q, i, s);
  scaleRow(qInv, i, s);
}

template <typename Scalar>
void addRowMultipleTracked(Matrix<Scalar>& b, Matrix<Scalar>& q, Matrix<Scalar>& qInv, int i, int j,
                           Scalar factor) {
  addRowMultiple(b, i, j, factor);
  addColumnMultiple(q, i, j, checkedNegation(factor));
  addRowMultiple(qInv, i, j, factor);
}

template <typename Scalar>
void addColumnMultipleTracked(Matrix<Scalar>& b, Matrix<Scalar>& r, Matrix<Scalar>& rInv, int i, int j,
                              Scalar factor) {
  addColumnMultiple(b, i, j, factor);
  addColumnMultiple(r, i, j, factor);
  addRowMultiple(rInv, i, j, checkedNegation(factor));
}

// ---- searches and reductions ----

template <typename Scalar>
struct PivotEntry {
  Scalar value;  // absolute value; 0 when the slice is all zero
  int row;       // 1-based inside the slice
  int column;
};

// The first entry in row-major order with the smallest non-zero absolute value. On an
// all-zero slice the value is 0 and the position the slice's last entry. An entry INT_MIN
// throws CoefficientOverflow.
template <typename Scalar>
PivotEntry<Scalar> smallestNonZeroEntry(const MatrixSlice<Matrix<Scalar>>& slice) {
  PivotEntry<Scalar> best{Scalar(0), slice.firstRow, slice.firstColumn};
  bool overflowed = false;
  for (int i = slice.firstRow; i <= slice.lastRow; ++i) {
    for (int j = slice.firstColumn; j <= slice.lastColumn; ++j) {
      Scalar e;
      overflowed |= absoluteValueOverflows((*slice.matrix)(i, j), e);
      if (best.value == Scalar(0) || (Scalar(0) < e && e < best.value)) best = {e, i, j};
    }
  }
  throwIfOverflowed(overflowed);
  best.row -= slice.firstRow - 1;
  best.column -= slice.firstColumn - 1;
  return best;
}

template <typename Scalar>
void moveRowMinimumLeft(Matrix<Scalar>& b, Matrix<Scalar>& r, Matrix<Scalar>& rInv, int k, int l) {
  const PivotEntry<Scalar> p =
      smallestNonZeroEntry(MatrixSlice<Matrix<Scalar>>{&b, k, k, l, b.numberOfColumns()});
  swapColumnsTracked(b, r, rInv, l, l + p.column - 1);
}

// Entries (k, l+1..n) become their remainders by the pivot (k, l).
template <typename Scalar>
void reduceRowRight(Matrix<Scalar>& b, Matrix<Scalar>& r, Matrix<Scalar>& rInv, int k, int l) {
  for (int i = l + 1; i <= b.numberOfColumns(); ++i) {
    const Scalar q = checkedNegation(checkedQuotient(b(k, i), b(k, l)));
    addColumnMultipleTracked(b, r, rInv, l, i, q);
  }
}

template <typename Scalar>
bool rowIsNonZero(const Matrix<Scalar>& b, int k, int firstColumn) {
  return MatrixSlice<Matrix<Scalar>>{&b, k, k, firstColumn, b.numberOfColumns()}.isNonZero();
}

template <typename Scalar>
bool columnIsNonZero(const Matrix<Scalar>& b, int l, int firstRow) {
  return MatrixSlice<Matrix<Scalar>>{&b, firstRow, b.numberOfRows(), l, l}.isNonZero();
}

// Row k zero in columns l+1..n, (k, l) non-zero (a row already zero there is not changed).
template <typename Scalar>
void clearRowRight(Matrix<Scalar>& b, Matrix<Scalar>& r, Matrix<Scalar>& rInv, int k, int l) {
  while (rowIsNonZero(b, k, l + 1)) {
    moveRowMinimumLeft(b, r, rInv, k, l);
    reduceRowRight(b, r, rInv, k, l);
  }
}

// Brings b to column echelon form; returns the number k of non-zero columns (1..k).
template <typename Scalar>
int columnEchelonForm(Matrix<Scalar>& b, Matrix<Scalar>& r, Matrix<Scalar>& rInv) {
  r.setToIdentity();
  rInv.setToIdentity();
  const int m = b.numberOfRows(), n = b.numberOfColumns();
  if (r.numberOfRows() != n || rInv.numberOfRows() != n)
    throw std::range_error("columnEchelonForm: companions must be square of the column count");
  int k = 0;
  int i = 1;
  for (;;) {
    while (i <= m && !rowIsNonZero(b, i, k + 1)) ++i;
    if (i > m) return k;
    ++k;
    clearRowRight(b, r, rInv, i, k);
    if (k >= n) return k;
  }
}

template <typename Scalar>
struct ColumnEchelon {
  Matrix<Scalar> reduced;  // a * r, in column echelon form
  Matrix<Scalar> r;
  Matrix<Scalar> rInv;
  int rank = 0;  // the non-zero columns of `reduced`
};

// Column echelon form of a copy of a, with its companions.
template <typename Scalar>
ColumnEchelon<Scalar> columnEchelonDecomposition(const Matrix<Scalar>& a) {
  const int n = a.numberOfColumns();
  ColumnEchelon<Scalar> e{a, Matrix<Scalar>::identity(n), Matrix<Scalar>::identity(n), 0};
  e.rank = columnEchelonForm(e.reduced, e.r, e.rInv);
  return e;
}

template <typename Scalar>
struct KernelAndImage {
  Matrix<Scalar> kernel;  // n x (n - k): a basis of the kernel, one column per vector
  Matrix<Scalar> image;   // m x k: a basis of the image
};

template <typename Scalar>
KernelAndImage<Scalar> kernelAndImageBases(const Matrix<Scalar>& a) {
  const ColumnEchelon<Scalar> e = columnEchelonDecomposition(a);
  return {columnsOf(e.r, e.rank + 1, a.numberOfColumns()), columnsOf(e.reduced, 1, e.rank)};
}

// Entries (k+1..m, l) become their remainders by the pivot (k, l).
template <typename Scalar>
void reduceColumnBelow(Matrix<Scalar>& b, Matrix<Scalar>& q, Matrix<Scalar>& qInv, int k, int l) {
  for (int i = k + 1; i <= b.numberOfRows(); ++i) {
    const Scalar factor = checkedNegation(checkedQuotient(b(i, l), b(k, l)));
    addRowMultipleTracked(b, q, qInv, i, k, factor);
  }
}

template <typename Scalar>
void moveMinimumToPivot(Matrix<Scalar>& b, Matrix<Scalar>& q, Matrix<Scalar>& qInv, Matrix<Scalar>& r,
                        Matrix<Scalar>& rInv, int k) {
  const PivotEntry<Scalar> p = smallestNonZeroEntry(
      MatrixSlice<Matrix<Scalar>>{&b, k, b.numberOfRows(), k, b.numberOfColumns()});
  swapRowsTracked(b, q, qInv, k, k + p.row - 1);
  swapColumnsTracked(b, r, rInv, k, k + p.column - 1);
}

template <typename Scalar>
struct NonDivisibleEntry {
  bool found = false;
  int row = 0;
  int column = 0;
  Scalar quotient = Scalar(0);
};

// The first entry of rows k+1..m, columns k+1..n (row-major) that the pivot (k, k) does not
// divide. Such a pivot is no unit, so the quotient fits.
template <typename Scalar>
NonDivisibleEntry<Scalar> findNonDivisibleEntry(const Matrix<Scalar>& b, int k) {
  const Scalar pivot = b(k, k);
  for (int i = k + 1; i <= b.numberOfRows(); ++i) {
    for (int j = k + 1; j <= b.numberOfColumns(); ++j) {
      if (!divides(pivot, b(i, j))) return {true, i, j, b(i, j) / pivot};
    }
  }
  return {};
}

// Makes (k, k) the only non-zero entry of row k and column k from k on, dividing every
// entry of rows k+1..m, columns k+1..n.
template <typename Scalar>
void smithPivotStep(Matrix<Scalar>& b, Matrix<Scalar>& q, Matrix<Scalar>& qInv, Matrix<Scalar>& r,
                    Matrix<Scalar>& rInv, int k) {
  for (;;) {
    moveMinimumToPivot(b, q, qInv, r, rInv, k);
    reduceColumnBelow(b, q, qInv, k, k);
    if (columnIsNonZero(b, k, k + 1)) continue;
    reduceRowRight(b, r, rInv, k, k);
    if (rowIsNonZero(b, k, k + 1)) continue;
    const NonDivisibleEntry<Scalar> e = findNonDivisibleEntry(b, k);
    if (!e.found) return;
    addRowMultipleTracked(b, q, qInv, e.row, k, Scalar(1));
    // |pivot| >= 2, so |quotient| <= |entry| / 2: its negation fits.
    addColumnMultipleTracked(b, r, rInv, k, e.column, -e.quotient);
  }
}

struct SmithCounts {
  int ones = 0;     // s: diagonal entries equal to 1 (they come first)
  int nonZero = 0;  // t: non-zero diagonal entries
};

// B in Smith normal form: diagonal, positive, each entry dividing the next.
// The companions are replaced by identities first.
template <typename Scalar>
SmithCounts smithNormalForm(Matrix<Scalar>& b, Matrix<Scalar>& q, Matrix<Scalar>& qInv, Matrix<Scalar>& r,
                            Matrix<Scalar>& rInv) {
  const int m = b.numberOfRows(), n = b.numberOfColumns();
  qInv = Matrix<Scalar>::identity(m);
  q = qInv;
  rInv = Matrix<Scalar>::identity(n);
  r = rInv;
  SmithCounts c;
  while (MatrixSlice<Matrix<Scalar>>{&b, c.nonZero + 1, m, c.nonZero + 1, n}.isNonZero()) {
    const int t = ++c.nonZero;
    smithPivotStep(b, q, qInv, r, rInv, t);
    if (b(t, t) < Scalar(0)) scaleRowTracked(b, q, qInv, t, Scalar(-1));
    if (b(t, t) == Scalar(1)) ++c.ones;
  }
  return c;
}

// Solves a * x = rhs over the integers (or Z2) for many right-hand sides with one Smith form
// of a; each answer is the one a fresh Smith form per system would give.
template <typename Scalar>
class IntegerSolver {
 public:
  explicit IntegerSolver(const Matrix<Scalar>& a) : m_d(a) {
    Matrix<Scalar> q, rInv;
    m_counts = smithNormalForm(m_d, q, m_qInv, m_r, rInv);
  }

  // True with x when the system is solvable; otherwise x holds the values set before the
  // inconsistency was found (not multiplied by R).
  template <typename Rhs>
  bool solve(const Rhs& rhs, Vector<Scalar>& x) const {
    const Vector<Scalar> c = m_qInv * rhs;
    const int m = m_d.numberOfRows(), n = m_d.numberOfColumns(), t = m_counts.nonZero;
    x.resize(n);
    for (int i = 1; i <= t; ++i) {
      if (!divides(m_d(i, i), c(i))) return false;
      x(i) = c(i) / m_d(i, i);  // the diagonal is positive: the quotient fits
    }
    for (int i = t + 1; i <= m; ++i) {
      if (c(i) != Scalar(0)) return false;
      if (i <= n) x(i) = Scalar(0);
    }
    x = m_r * x;
    return true;
  }

 private:
  Matrix<Scalar> m_d, m_qInv, m_r;
  SmithCounts m_counts;
};

template <typename Scalar>
bool solveIntegerSystem(const Matrix<Scalar>& a, const Vector<Scalar>& rhs, Vector<Scalar>& x) {
  return IntegerSolver<Scalar>(a).solve(rhs, x);
}

template <typename Scalar, typename Entry>
bool solveIntegerSystem(const Matrix<Scalar>& a, const MatrixColumn<Entry>& rhs, Vector<Scalar>& x) {
  return IntegerSolver<Scalar>(a).solve(rhs, x);
}

template <typename Scalar>
struct Quotient {
  Matrix<Scalar> generators;  // p x (z - s): torsion generators first, then free ones
  Vector<Scalar> orders;      // orders of the torsion generators, in column order
  // (z - s) x z: maps coordinates in Z's columns to coordinates in the generators
  // (rows s+1..z of Qinv); a boundary's image is 0 modulo the orders.
  Matrix<Scalar> generatorCoordinates;
};

// The quotient span(Z) / span(Z * C), from the coordinates C (z x b) of the boundaries in
// Z's columns: z - s generators, t - s of them torsion (t = b for independent boundaries).
template <typename Scalar>
Quotient<Scalar> quotientByCoordinates(const Matrix<Scalar>& z, Matrix<Scalar> c) {
  const int zc = z.numberOfColumns();
  Matrix<Scalar> q, qInv, r, rInv;
  const SmithCounts sc = smithNormalForm(c, q, qInv, r, rInv);
  Quotient<Scalar> result;
  // Only the kept columns of Z * Q: the same entries, without the products of the dropped
  // ones (which could overflow for nothing).
  result.generators = z * columnsOf(q, sc.ones + 1, zc);
  result.orders.resize(sc.nonZero - sc.ones);
  for (int i = sc.ones + 1; i <= sc.nonZero; ++i) result.orders(i - sc.ones) = c(i, i);
  result.generatorCoordinates = rowsOf(qInv, sc.ones + 1, zc);
  return result;
}

// Generators and torsion orders of span(Z) / span(Bd), Z p x z with independent columns,
// Bd p x b with columns in span(Z).
template <typename Scalar>
Quotient<Scalar> quotientBySmithForm(const Matrix<Scalar>& z, const Matrix<Scalar>& bd) {
  const int zc = z.numberOfColumns(), bc = bd.numberOfColumns();
  Matrix<Scalar> c(zc, bc);
  if (bc > 0) {
    const IntegerSolver<Scalar> solver(z);
    Vector<Scalar> x;
    for (int j = 1; j <= bc; ++j) {
      solver.solve(bd.column(j), x);  // always solvable for boundaries of cycles
      for (int i = 1; i <= zc; ++i) c(i, j) = x(i);
    }
  }
  return quotientByCoordinates(z, std::move(c));
}

}  // namespace vectalg
}  // namespace quorl

#endif
