/*
 * Checks the pivot search, echelon form, Smith normal form, integer solver and quotient
 * computation over the scalar type that Coefficients selects. Random matrices from fixed seeds are
 * checked through identities with the companion matrices and against a rank computed separately
 * here. Since the scalar may be Z2Scalar, expected values either hold mod 2 as well, branch on
 * kZ2, or sit in a test that is skipped there.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

#include "algebra/coefficients.h"
#include "algebra/smith.h"

namespace {

namespace va = quorl::vectalg;
using S = Coefficients::Scalar;
using M = va::Matrix<S>;
using V = va::Vector<S>;
using IntMatrix = va::Matrix<int>;
constexpr bool kZ2 = std::is_same<S, va::Z2Scalar>::value;

template <typename Scalar = S>
va::Matrix<Scalar> fromRows(int rows, int cols, const std::vector<int>& entries) {
  va::Matrix<Scalar> m(rows, cols);
  for (int k = 0; k < rows * cols; ++k) m.data()[k] = Scalar(entries[static_cast<std::size_t>(k)]);
  return m;
}

// A third of the draws force a 0, on top of the zeros that entry yields itself, which makes
// rank-deficient matrices more likely.
M randomMatrix(std::mt19937& rng, int rows, int cols, int range) {
  std::uniform_int_distribution<int> entry(-range, range);
  std::uniform_int_distribution<int> zero(0, 2);
  M m(rows, cols);
  for (int k = 0; k < rows * cols; ++k) m.data()[k] = zero(rng) == 0 ? S(0) : S(entry(rng));
  return m;
}

// Rank by elimination over the rationals (rows kept primitive by their gcd), or mod 2;
// an independent check of the rank that the echelon and Smith forms report.
int independentRank(const M& m) {
  const int rows = m.numberOfRows(), cols = m.numberOfColumns();
  std::vector<std::vector<long long>> a(rows, std::vector<long long>(cols));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) a[i][j] = static_cast<int>(m(i + 1, j + 1));
  int rank = 0;
  for (int j = 0; j < cols && rank < rows; ++j) {
    int p = rank;
    while (p < rows && a[p][j] == 0) ++p;
    if (p == rows) continue;
    std::swap(a[p], a[rank]);
    for (int i = rank + 1; i < rows; ++i) {
      // Both factors are copied first, because the loop overwrites a[i][j] when k reaches j.
      const long long f = a[i][j], g = a[rank][j];
      long long common = 0;
      for (int k = 0; k < cols; ++k) {
        // Cross-multiplying clears column j without fractions: f * g - g * f = 0. Mod 2 the pivot
        // g is 1, so f + f * 1 = 2f is 0.
        a[i][k] = kZ2 ? (a[i][k] + f * a[rank][k]) % 2 : a[i][k] * g - a[rank][k] * f;
        common = std::gcd(common, a[i][k]);
      }
      // Dividing by the gcd keeps the numbers from growing: 0,4,6 becomes 0,2,3. An all-zero row
      // has gcd 0 and is left alone.
      if (common > 1)
        for (long long& e : a[i]) e /= common;
    }
    ++rank;
  }
  return rank;
}

// Accepts b when the first nonZero diagonal entries are positive, each divides the next, exactly
// the first ones of them equal 1, and everything else is 0. The diagonal 1, 6 passes with ones = 1
// and nonZero = 2.
bool isDiagonalSmithForm(const M& b, int ones, int nonZero) {
  for (int i = 1; i <= b.numberOfRows(); ++i) {
    for (int j = 1; j <= b.numberOfColumns(); ++j) {
      const S e = b(i, j);
      if (i != j || i > nonZero) {
        if (e != S(0)) return false;
      } else {
        if (!(S(0) < e)) return false;
        if ((e == S(1)) != (i <= ones)) return false;
        if (i > 1 && !va::divides(b(i - 1, i - 1), e)) return false;
      }
    }
  }
  return true;
}

TEST(SmithSearch, SmallestNonZeroEntryIsTheFirstOfTheSmallest) {
  const M row = fromRows(1, 4, {0, -2, 3, 2});
  // Over the integers -2 and 2 tie in absolute value; the first one wins and the value is returned
  // as 2, without its sign.
  const va::PivotEntry<S> p = va::smallestNonZeroEntry(va::MatrixSlice<M>{&row, 1, 1, 1, 4});
  EXPECT_EQ(p.value, S(kZ2 ? 1 : 2));
  EXPECT_EQ(p.row, 1);
  EXPECT_EQ(p.column, kZ2 ? 3 : 2);  // Z2: -2 reads as 0, so 3 is the first non-zero

  const M zero(2, 3);
  // With no non-zero entry the value is 0 and the position is the slice's last one, counted from
  // the slice's own corner.
  const va::PivotEntry<S> z = va::smallestNonZeroEntry(va::MatrixSlice<M>{&zero, 1, 2, 2, 3});
  EXPECT_EQ(z.value, S(0));
  EXPECT_EQ(z.row, 2);
  EXPECT_EQ(z.column, 2);

  const M block = fromRows(3, 3, {9, 9, 9, 9, 5, -3, 9, 3, 9});
  // The slice holds 5, -3 over 3, 9. The tie goes to the -3 in the first row, and its position (1,
  // 2) is relative to the slice, not to block.
  const va::PivotEntry<S> q = va::smallestNonZeroEntry(va::MatrixSlice<M>{&block, 2, 3, 2, 3});
  if (!kZ2) {
    EXPECT_EQ(q.value, S(3));
    EXPECT_EQ(q.row, 1);
    EXPECT_EQ(q.column, 2);
  }
}

TEST(SmithReduce, RowRemaindersTruncateTowardZero) {
  if (kZ2) GTEST_SKIP() << "integer division";
  struct Case {
    int pivot, entry, remainder;
  };
  for (const Case c : {Case{-2, 7, 1}, Case{2, -7, -1}, Case{3, 7, 1}, Case{-3, -7, -1}}) {
    M b = fromRows(1, 2, {c.pivot, c.entry});
    M r = M::identity(2), rInv = M::identity(2);
    // 7 / -2 truncates to -3, which leaves 7 - 6 = 1; r records the column operation and rInv its
    // inverse.
    va::reduceRowRight(b, r, rInv, 1, 1);
    EXPECT_EQ(b(1, 2), S(c.remainder)) << c.pivot << " " << c.entry;
    EXPECT_EQ(fromRows(1, 2, {c.pivot, c.entry}) * r, b);
    EXPECT_EQ(r * rInv, M::identity(2));
  }
}

TEST(SmithEchelon, KernelAndImageOfSmallMatrices) {
  const va::KernelAndImage<S> a = va::kernelAndImageBases(fromRows(1, 2, {1, -1}));
  EXPECT_EQ(a.kernel, fromRows(2, 1, {1, 1}));
  EXPECT_EQ(a.image, fromRows(1, 1, {1}));

  const va::KernelAndImage<S> noRows = va::kernelAndImageBases(M(0, 3));
  EXPECT_EQ(noRows.kernel, M::identity(3));
  EXPECT_EQ(noRows.image, M(0, 0));

  const va::KernelAndImage<S> noColumns = va::kernelAndImageBases(M(2, 0));
  EXPECT_EQ(noColumns.kernel, M(0, 0));
  EXPECT_EQ(noColumns.image, M(2, 0));
}

TEST(SmithEchelon, CompanionsMustBeSquareOfTheColumnCount) {
  M b(2, 3), r(2, 3), rInv(3, 3);
  try {
    va::columnEchelonForm(b, r, rInv);
    ADD_FAILURE();
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "Matrix<Scalar,rows,cols>::setToIdentity: rows!=cols");
  }
  M small(2, 2), smallInv(2, 2);
  EXPECT_THROW(va::columnEchelonForm(b, small, smallInv), std::range_error);
}

TEST(SmithEchelon, RandomMatricesGiveKernelAndImageBases) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    const int rows = static_cast<int>(rng() % 6), cols = static_cast<int>(rng() % 6);
    const M a = randomMatrix(rng, rows, cols, 3);
    const va::ColumnEchelon<S> e = va::columnEchelonDecomposition(a);
    ASSERT_EQ(a * e.r, e.reduced);
    ASSERT_EQ(e.r * e.rInv, M::identity(cols));
    ASSERT_EQ(e.rank, independentRank(a));
    // Echelon: pivot rows strictly increase, columns after the rank are zero.
    int lastPivotRow = 0;
    for (int j = 1; j <= cols; ++j) {
      int first = 0;
      // Scanning upwards leaves the topmost non-zero row in first, or 0 for a zero column.
      for (int i = rows; i >= 1; --i)
        if (e.reduced(i, j) != S(0)) first = i;
      if (j <= e.rank) {
        ASSERT_GT(first, lastPivotRow);
        lastPivotRow = first;
      } else {
        ASSERT_EQ(first, 0);
      }
    }
    const va::KernelAndImage<S> ki = va::kernelAndImageBases(a);
    ASSERT_EQ(ki.kernel.numberOfColumns(), cols - e.rank);
    ASSERT_EQ(a * ki.kernel, M(rows, cols - e.rank));
    // The rank check rules out repeated or dependent columns, which the product with a would let
    // pass.
    ASSERT_EQ(independentRank(ki.kernel), cols - e.rank);
  }
}

TEST(SmithNormalForm, KnownForms) {
  if (kZ2) GTEST_SKIP() << "integer forms";
  struct Case {
    int rows, cols;
    std::vector<int> entries;
    std::vector<int> diagonal;
    int ones;
  };
  // The first diagonal entry is the gcd of the entries, and the product of the first two is the
  // gcd of the 2 x 2 minors: 2,4,6,8 has gcd 2 and determinant -8, so the form is 2 and 8 / 2 = 4.
  const std::vector<Case> cases = {
      {2, 2, {2, 0, 0, 3}, {1, 6}, 1},
      {2, 2, {-4, 0, 0, 0}, {4}, 0},
      {2, 3, {0, 0, 0, 0, 0, 0}, {}, 0},
      {2, 2, {2, 4, 6, 8}, {2, 4}, 0},
      {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 3}, 1},
      {2, 3, {6, 4, 10, 4, 2, 8}, {2, 2}, 0},
      {3, 2, {2, 0, 0, 4, 0, 0}, {2, 4}, 0},
      {1, 3, {-6, 10, 15}, {1}, 1},
  };
  for (const Case& c : cases) {
    const M b0 = fromRows(c.rows, c.cols, c.entries);
    // q starts with an unrelated shape and the others empty, so the call itself has to size the
    // companions.
    M b = b0, q(1, 3), qInv, r, rInv;
    const va::SmithCounts counts = va::smithNormalForm(b, q, qInv, r, rInv);
    M expected(c.rows, c.cols);
    for (std::size_t i = 0; i < c.diagonal.size(); ++i) expected(int(i) + 1, int(i) + 1) = S(c.diagonal[i]);
    EXPECT_EQ(b, expected) << b;
    EXPECT_EQ(counts.ones, c.ones);
    EXPECT_EQ(counts.nonZero, static_cast<int>(c.diagonal.size()));
    EXPECT_EQ(qInv * b0 * r, b);
    EXPECT_EQ(q * b * rInv, b0);
  }
}

TEST(SmithNormalForm, ZeroMatrixKeepsIdentityCompanions) {
  M b(2, 3), q = M::identity(5), qInv, r, rInv;
  const va::SmithCounts c = va::smithNormalForm(b, q, qInv, r, rInv);
  EXPECT_EQ(c.ones, 0);
  EXPECT_EQ(c.nonZero, 0);
  EXPECT_EQ(q, M::identity(2));
  EXPECT_EQ(qInv, M::identity(2));
  EXPECT_EQ(r, M::identity(3));
  EXPECT_EQ(rInv, M::identity(3));
}

TEST(SmithNormalForm, RandomMatricesKeepTheInvariants) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 400; ++trial) {
    const int rows = static_cast<int>(rng() % 6), cols = static_cast<int>(rng() % 6);
    const M b0 = randomMatrix(rng, rows, cols, 4);
    M b = b0, q, qInv, r, rInv;
    const va::SmithCounts c = va::smithNormalForm(b, q, qInv, r, rInv);
    ASSERT_TRUE(isDiagonalSmithForm(b, c.ones, c.nonZero)) << b0 << "\n" << b;
    ASSERT_EQ(c.nonZero, independentRank(b0));
    ASSERT_EQ(qInv * b0 * r, b);
    ASSERT_EQ(q * qInv, M::identity(rows));
    ASSERT_EQ(r * rInv, M::identity(cols));
    if (kZ2) {
      ASSERT_EQ(c.ones, c.nonZero);
    }
  }
}

TEST(SmithSolve, SmallSystems) {
  V x;
  if (!kZ2) {
    EXPECT_FALSE(va::solveIntegerSystem(fromRows(1, 1, {2}), V(fromRows(1, 1, {3}).row(1)), x));
    ASSERT_TRUE(va::solveIntegerSystem(fromRows(1, 1, {2}), V(fromRows(1, 1, {4}).row(1)), x));
    EXPECT_EQ(x, V(fromRows(1, 1, {2}).row(1)));
  }
  // Mod 2 this asks for x = 1 and x = 0, so it has no solution there either.
  EXPECT_FALSE(va::solveIntegerSystem(fromRows(2, 1, {1, 1}), V(fromRows(1, 2, {1, 2}).row(1)), x));
  const M rhs = fromRows(2, 1, {1, 1});
  ASSERT_TRUE(va::solveIntegerSystem(fromRows(2, 1, {1, 1}), rhs.column(1), x));
  EXPECT_EQ(x, V(fromRows(1, 1, {1}).row(1)));
}

TEST(SmithSolve, RandomSolvableSystems) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 300; ++trial) {
    const int rows = 1 + static_cast<int>(rng() % 5), cols = 1 + static_cast<int>(rng() % 5);
    const M a = randomMatrix(rng, rows, cols, 3);
    const M x0 = randomMatrix(rng, cols, 1, 3);
    // Taking b from a known x0 guarantees a solution; the solver may find another one, so a * x is
    // compared with b rather than x with x0.
    const V b = a * x0.column(1);
    V x;
    ASSERT_TRUE(va::solveIntegerSystem(a, b, x));
    ASSERT_EQ(a * x, b);
  }
}

TEST(SmithQuotient, TorsionAndFreeGenerators) {
  if (!kZ2) {
    // Z^2 modulo (2, 0) is Z/2 + Z: two generators with the torsion one first, and orders lists
    // just the 2.
    const va::Quotient<S> q = va::quotientBySmithForm(M::identity(2), fromRows(2, 1, {2, 0}));
    EXPECT_EQ(q.generators.numberOfColumns(), 2);
    EXPECT_EQ(q.orders, V(fromRows(1, 1, {2}).row(1)));
    EXPECT_EQ(q.generators.column(1)[0], S(1));  // the torsion generator is e1 (up to sign)
  }
  const M z = fromRows(3, 2, {1, 0, 1, 1, 0, 1});
  // Without boundaries the columns of z themselves are the generators, and coordinates refer to
  // those columns: hence 2 x 2 although z has 3 rows.
  const va::Quotient<S> free = va::quotientBySmithForm(z, M(3, 0));
  EXPECT_EQ(free.generators, z);
  EXPECT_EQ(free.orders.length(), 0);
  EXPECT_EQ(free.generatorCoordinates, M::identity(2));
}

// Z = I4 and two boundaries: the quotient is Z/4 + Z^2 over the integers (invariant factors
// 1 and 4), Z2^3 over Z2 (the boundaries have rank 1 mod 2).
TEST(SmithQuotient, MixedBoundariesGiveTheirInvariantFactors) {
  // The entries have gcd 1 and the non-zero 2 x 2 minors 12, 8 and -24 have gcd 4, hence the
  // factors 1 and 4; the factor 1 contributes no generator, leaving 4 - 1 = 3.
  const M bd = fromRows(4, 2, {2, 3, 0, 6, 4, 10, 0, 0});
  const va::Quotient<S> q = va::quotientBySmithForm(M::identity(4), bd);
  ASSERT_EQ(q.generators.numberOfColumns(), 3);
  if (kZ2) {
    EXPECT_EQ(q.orders.length(), 0);
  } else {
    EXPECT_EQ(q.orders, V(fromRows(1, 1, {4}).row(1)));
  }
  // Each generator has unit coordinates; each boundary is 0 modulo the orders.
  const M unit = q.generatorCoordinates * q.generators;
  EXPECT_EQ(unit, M::identity(q.generators.numberOfColumns()));
  const M boundaryCoordinates = q.generatorCoordinates * bd;
  for (int j = 1; j <= bd.numberOfColumns(); ++j) {
    for (int i = 1; i <= boundaryCoordinates.numberOfRows(); ++i) {
      // Generators after the listed orders are free: order 0 demands that a boundary's coordinate
      // is exactly 0, while order 4 allows multiples of 4.
      const S order = i <= q.orders.length() ? q.orders(i) : S(0);
      if (order == S(0)) {
        EXPECT_EQ(boundaryCoordinates(i, j), S(0));
      } else {
        EXPECT_EQ(va::reduceModulo(boundaryCoordinates(i, j), order), S(0));
      }
    }
  }
}

}  // namespace
