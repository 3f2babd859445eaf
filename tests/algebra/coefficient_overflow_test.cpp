// Integer matrix arithmetic at the edge of the int range: values just inside give their
// exact results, values just beyond throw CoefficientOverflow instead of wrapping.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "algebra/smith.h"

namespace {

namespace va = quorl::vectalg;
using IntMatrix = va::Matrix<int>;
using IntVector = va::Vector<int>;
// int is taken to be 32 bits wide: cases further down such as 65536 * 32768 = 2^31 are beyond the
// range by exactly one only then.
constexpr int kMax = std::numeric_limits<int>::max();
// The range has one more negative value than positive ones: kMin = -kMax - 1, so negating kMin, or
// taking its absolute value, gives 2^31, which is kMax + 1. Many cases below rest on this.
constexpr int kMin = std::numeric_limits<int>::min();

// Copies the list straight into the matrix's storage, row by row: with 2 columns, entries[2]
// becomes m(2, 1). The list must hold at least rows * cols entries, as the index is not checked;
// with no rows or no columns nothing is read.
IntMatrix fromRows(int rows, int cols, const std::vector<int>& entries) {
  IntMatrix m(rows, cols);
  for (int k = 0; k < rows * cols; ++k) m.data()[k] = entries[static_cast<std::size_t>(k)];
  return m;
}

// Goes through a matrix of one row, whose rows count from 1. That matrix is a temporary, so the
// vector has to hold its own copy of the entries.
IntVector vectorOf(const std::vector<int>& entries) {
  return IntVector(fromRows(1, static_cast<int>(entries.size()), entries).row(1));
}

// The two flag functions return true on overflow and otherwise store the result through their last
// argument; the throwing forms are then tried on the same values.
TEST(DenseOverflow, QuotientAndAbsoluteValueFlagTheValuesBeyondInt) {
  struct Case {
    std::string name;
    std::function<bool(int&)> operation;
    bool overflows;
    int result;  // when it does not overflow
  };
  // Division truncates toward zero, so -7 / 2 is -3 and not -4. The 0 in the overflowing rows is a
  // filler that is not compared.
  const std::vector<Case> cases = {
      {"INT_MIN / -1", [](int& r) { return quotientOverflows(kMin, -1, r); }, true, 0},
      {"INT_MIN / 1", [](int& r) { return quotientOverflows(kMin, 1, r); }, false, kMin},
      {"INT_MAX / -1", [](int& r) { return quotientOverflows(kMax, -1, r); }, false, -kMax},
      {"-7 / 2", [](int& r) { return quotientOverflows(-7, 2, r); }, false, -3},
      {"|INT_MIN|", [](int& r) { return absoluteValueOverflows(kMin, r); }, true, 0},
      {"|INT_MIN+1|", [](int& r) { return absoluteValueOverflows(kMin + 1, r); }, false, kMax},
      {"|INT_MAX|", [](int& r) { return absoluteValueOverflows(kMax, r); }, false, kMax},
  };
  for (const Case& c : cases) {
    int result = 0;
    EXPECT_EQ(c.operation(result), c.overflows) << c.name;
    // After an overflow the content of result is left open, so only the flag counts.
    if (!c.overflows) {
      EXPECT_EQ(result, c.result) << c.name;
    }
  }
  EXPECT_THROW(checkedQuotient(kMin, -1), CoefficientOverflow);
  EXPECT_THROW(va::absoluteValue(kMin), CoefficientOverflow);
  EXPECT_EQ(va::absoluteValue(kMin + 1), kMax);
  // -1 divides every value, INT_MIN too, although the quotient does not fit.
  EXPECT_TRUE(va::divides(-1, kMin));
  // kMin + 1 = -2147483647 is odd, so dividing by 2 leaves a remainder.
  EXPECT_FALSE(va::divides(2, kMin + 1));
}

// One operation on a matrix: its result, or no result when it must throw.
struct MatrixCase {
  std::string name;
  IntMatrix start;
  // May replace the matrix by one of another shape, which lets a case hand back a companion
  // matrix, a product or a solution for comparison.
  std::function<void(IntMatrix&)> operation;
  std::vector<int> expected;  // row-major; empty: CoefficientOverflow
};

// Runs each case on its own copy of the start matrix. ASSERT_NO_THROW returns from this helper, so
// an unexpected exception also ends the remaining cases of that table, while a wrong value lets
// them go on.
void runMatrixCases(const std::vector<MatrixCase>& cases) {
  for (const MatrixCase& c : cases) {
    IntMatrix m = c.start;
    // Since an empty list stands for the exception, a case cannot expect a matrix without entries.
    if (c.expected.empty()) {
      EXPECT_THROW(c.operation(m), CoefficientOverflow) << c.name;
    } else {
      ASSERT_NO_THROW(c.operation(m)) << c.name;
      // The shape comes from m after the operation, not from c.start, so the expected list needs
      // as many entries as the matrix that the operation leaves.
      EXPECT_EQ(m, fromRows(m.numberOfRows(), m.numberOfColumns(), c.expected)) << c.name;
    }
  }
}

// The index arguments differ in role: addRowMultiple(m, 1, 2, f) adds f times row 2 to row 1, but
// addColumnMultiple(m, 1, 2, f) adds f times column 1 to column 2. Only the final value must fit:
// 65536 * 32768 = 2^31 throws when added to 0, but added to -1 it gives kMax and passes.
TEST(DenseOverflow, ElementaryOperations) {
  runMatrixCases({
      {"row += 2 row, inside", fromRows(2, 2, {kMax - 4, 1, 2, 0}), [](IntMatrix& m) { va::addRowMultiple(m, 1, 2, 2); },
       {kMax, 1, 2, 0}},
      {"row += 2 row, beyond", fromRows(2, 2, {1, kMax - 3, 0, 2}), [](IntMatrix& m) { va::addRowMultiple(m, 1, 2, 2); },
       {}},
      {"column += -3 column, inside", fromRows(1, 2, {1, kMin + 3}),
       [](IntMatrix& m) { va::addColumnMultiple(m, 1, 2, -3); }, {1, kMin}},
      {"column += -3 column, beyond", fromRows(2, 2, {0, 0, 1, kMin + 2}),
       [](IntMatrix& m) { va::addColumnMultiple(m, 1, 2, -3); }, {}},
      {"multiplier times entry beyond", fromRows(2, 1, {0, 32768}),
       [](IntMatrix& m) { va::addRowMultiple(m, 1, 2, 65536); }, {}},
      {"multiplier times entry beyond, sum inside", fromRows(2, 1, {-1, 32768}),
       [](IntMatrix& m) { va::addRowMultiple(m, 1, 2, 65536); }, {kMax, 32768}},
      {"row * -1, inside", fromRows(1, 2, {kMin + 1, 5}), [](IntMatrix& m) { va::scaleRow(m, 1, -1); }, {kMax, -5}},
      {"row * -1 of INT_MIN", fromRows(1, 2, {5, kMin}), [](IntMatrix& m) { va::scaleRow(m, 1, -1); }, {}},
      {"column * -1, inside", fromRows(2, 1, {kMin + 1, 5}), [](IntMatrix& m) { va::scaleColumn(m, 1, -1); },
       {kMax, -5}},
      {"column * -1 of INT_MIN", fromRows(2, 1, {kMin, 5}), [](IntMatrix& m) { va::scaleColumn(m, 1, -1); }, {}},
      // The companions take the negated factor.
      {"tracked row operation by INT_MIN", IntMatrix(2, 1),
       [](IntMatrix& m) {
         // The companions are 2 x 2 because the matrix has two rows. The matrix itself is zero, so
         // its own entries stay 0 and the exception has to come from the negated factor, 2^31.
         IntMatrix q = IntMatrix::identity(2), qInv = q;
         va::addRowMultipleTracked(m, q, qInv, 1, 2, kMin);
       },
       {}},
      {"tracked column operation by INT_MIN", IntMatrix(1, 2),
       [](IntMatrix& m) {
         // For column operations the companions take their size from the number of columns, here
         // 2.
         IntMatrix r = IntMatrix::identity(2), rInv = r;
         va::addColumnMultipleTracked(m, r, rInv, 1, 2, kMin);
       },
       {}},
      {"tracked column operation by INT_MIN+1", IntMatrix(1, 2),
       [](IntMatrix& m) {
         IntMatrix r = IntMatrix::identity(2), rInv = r;
         va::addColumnMultipleTracked(m, r, rInv, 1, 2, kMin + 1);
         // Hands the companion back as the result: its entry (1, 2) is the negated factor -(kMin +
         // 1) = kMax, the largest that fits. The result is 2 x 2 although the case starts with a 1
         // x 2 matrix.
         m = rInv;
       },
       {1, kMax, 0, 1}},
  });
}

// Remainders of INT_MIN by a unit pivot: the multiplier 2^31 does not fit (and the
// quotient by -1 traps unchecked); -1 divides INT_MIN all the same.
TEST(DenseOverflow, RemaindersAndPivotSearch) {
  // With pivot -1 the entry -kMax has the quotient kMax, which fits, and leaves remainder 0. The
  // divisibility tests only look, so their expected list repeats the start matrix, and INT_MIN
  // passes there with pivot -1 because no quotient is needed.
  runMatrixCases({
      {"row remainders, inside", fromRows(1, 2, {-1, -kMax}),
       [](IntMatrix& m) {
         IntMatrix r = IntMatrix::identity(2), rInv = r;
         va::reduceRowRight(m, r, rInv, 1, 1);
       },
       {-1, 0}},
      {"row remainders of INT_MIN by 1", fromRows(1, 2, {1, kMin}),
       [](IntMatrix& m) {
         IntMatrix r = IntMatrix::identity(2), rInv = r;
         va::reduceRowRight(m, r, rInv, 1, 1);
       },
       {}},
      {"row remainders of INT_MIN by -1", fromRows(1, 2, {-1, kMin}),
       [](IntMatrix& m) {
         IntMatrix r = IntMatrix::identity(2), rInv = r;
         va::reduceRowRight(m, r, rInv, 1, 1);
       },
       {}},
      {"column remainders of INT_MIN by -1", fromRows(2, 1, {-1, kMin}),
       [](IntMatrix& m) {
         IntMatrix q = IntMatrix::identity(2), qInv = q;
         va::reduceColumnBelow(m, q, qInv, 1, 1);
       },
       {}},
      {"divisibility test, inside", fromRows(2, 2, {-1, 0, 0, -kMax}),
       [](IntMatrix& m) { EXPECT_FALSE(va::findNonDivisibleEntry(m, 1).found); }, {-1, 0, 0, -kMax}},
      {"divisibility test of INT_MIN by -1", fromRows(2, 2, {-1, 0, 0, kMin}),
       [](IntMatrix& m) { EXPECT_FALSE(va::findNonDivisibleEntry(m, 1).found); }, {-1, 0, 0, kMin}},
      {"divisibility test of INT_MIN by 3", fromRows(2, 2, {3, 0, 0, kMin}),
       [](IntMatrix& m) {
         const va::NonDivisibleEntry<int> e = va::findNonDivisibleEntry(m, 1);
         EXPECT_TRUE(e.found);
         // kMin = 3 * -715827882 - 2, so the entry is not divisible, and the quotient reported
         // with it is the truncated one, -715827882.
         EXPECT_EQ(e.quotient, kMin / 3);
       },
       {3, 0, 0, kMin}},
      {"pivot search, inside", fromRows(1, 3, {kMin + 1, 0, kMax}),
       [](IntMatrix& m) {
         // The slice covers row 1 to 1 and columns 1 to 3, bounds included. Entries are compared
         // by absolute value and zeros are skipped: |kMin + 1| and |kMax| are equal, and the first
         // one, in column 1, wins. An INT_MIN in the slice throws even where a smaller entry, such
         // as 2, is present.
         const va::PivotEntry<int> p = va::smallestNonZeroEntry(va::MatrixSlice<IntMatrix>{&m, 1, 1, 1, 3});
         EXPECT_EQ(p.value, kMax);
         EXPECT_EQ(p.column, 1);
       },
       {kMin + 1, 0, kMax}},
      {"pivot search over INT_MIN", fromRows(1, 3, {3, kMin, 2}),
       [](IntMatrix& m) { va::smallestNonZeroEntry(va::MatrixSlice<IntMatrix>{&m, 1, 1, 1, 3}); }, {}},
  });
}

TEST(DenseOverflow, Products) {
  // The inner lambda captures the factor by value, so the stored operation owns what it multiplies
  // by.
  const auto times = [](const IntMatrix& b) { return [b](IntMatrix& m) { m = m * b; }; };
  const auto timesVector = [](const IntVector& v) {
    return [v](IntMatrix& m) {
      // The product has to be taken before m is replaced; m then becomes a matrix of one row, the
      // form in which runMatrixCases can compare a vector.
      const IntVector product = m * v;
      m = IntMatrix(1, product.length());
      for (int k = 1; k <= product.length(); ++k) m(1, k) = product(k);
    };
  };
  // Like timesVector, but the factor is a column of a matrix instead of a Vector, which is
  // multiplied through its own type.
  const auto timesColumn = [](const IntMatrix& c) {
    return [c](IntMatrix& m) {
      const IntVector product = m * c.column(1);
      m = IntMatrix(1, product.length());
      for (int k = 1; k <= product.length(); ++k) m(1, k) = product(k);
    };
  };
  // Here each partial sum must fit, not just the total: in the last case kMax + 1 - 1 would be
  // kMax, but the sum leaves int at its second term. 65535 * 32768 = 2147450880 still fits, 65536
  // * 32768 = 2^31 does not. In the matrix * vector case beyond, row 1 gives 7 and row 2, kMin -
  // 1, throws.
  runMatrixCases({
      {"sum INT_MAX", fromRows(1, 2, {kMax - 1, 1}), times(fromRows(2, 1, {1, 1})), {kMax}},
      {"sum beyond INT_MAX", fromRows(1, 2, {kMax, 1}), times(fromRows(2, 1, {1, 1})), {}},
      {"sum INT_MIN", fromRows(2, 2, {0, 0, kMin + 1, -1}), times(fromRows(2, 1, {1, 1})), {0, kMin}},
      {"term 65535*32768", fromRows(1, 1, {65535}), times(fromRows(1, 1, {32768})), {2147450880}},
      {"term 65536*32768", fromRows(1, 1, {65536}), times(fromRows(1, 1, {32768})), {}},
      {"matrix * vector, inside", fromRows(2, 2, {kMax - 1, 1, 3, 4}), timesVector(vectorOf({1, 1})), {kMax, 7}},
      {"matrix * vector, beyond", fromRows(2, 2, {3, 4, kMin, -1}), timesVector(vectorOf({1, 1})), {}},
      {"matrix * column, beyond", fromRows(1, 2, {kMax, 1}), timesColumn(fromRows(2, 1, {1, 1})), {}},
      // A vector with few non-zero entries is multiplied over those alone, in the same order.
      {"matrix * sparse vector, inside", fromRows(1, 16, {kMax - 1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1}),
       timesVector(vectorOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})), {kMax}},
      {"matrix * sparse vector, beyond", fromRows(1, 16, {kMax, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1}),
       timesVector(vectorOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})), {}},
      {"matrix * sparse vector, a partial sum beyond", fromRows(1, 16, {kMax, 1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, -1}),
       timesVector(vectorOf({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})), {}},
  });
}

// Smith forms, their systems and quotients whose exact values fit or do not fit int.
TEST(DenseOverflow, SmithFormsSystemsAndQuotients) {
  const auto smith = [](IntMatrix& m) {
    // smithNormalForm overwrites m with the diagonal form, so the input is kept for the check qInv
    // * b0 * r = m. This check multiplies with the same overflow tests, so its products must fit
    // as well.
    const IntMatrix b0 = m;
    IntMatrix q, qInv, r, rInv;
    va::smithNormalForm(m, q, qInv, r, rInv);
    EXPECT_EQ(qInv * b0 * r, m);
  };
  const auto solve = [](const std::vector<int>& rhs) {
    return [rhs](IntMatrix& m) {
      IntVector x;
      // A failed assertion returns from this lambda only, with m still holding the system, so the
      // comparison in runMatrixCases then reports the case too.
      ASSERT_TRUE(va::solveIntegerSystem(m, vectorOf(rhs), x));
      // Has to come before m is replaced by the solution.
      EXPECT_EQ(m * x, vectorOf(rhs));
      m = IntMatrix(1, x.length());
      for (int k = 1; k <= x.length(); ++k) m(1, k) = x(k);
    };
  };
  // span(Z) / span(Z C): with C = (2, 2k) the torsion generator is Z (1, k) = (1 + 3k, k).
  const auto quotient = [](IntMatrix& c) {
    // The columns of the first argument are the basis Z = (1, 0), (3, 1), and c gives the subgroup
    // in coordinates of that basis. The first generator in the result is the torsion one, the
    // second the free one, (3, 1).
    const va::Quotient<int> q = va::quotientByCoordinates(fromRows(2, 2, {1, 3, 0, 1}), c);
    c = q.generators;
  };
  // With k + 1 in place of k the generator entry is 1 + 3(k + 1) = INT_MAX + 3, while the input
  // 2(k + 1) = 1431655766 still fits, so the overflow arises in the result.
  const int k = 715827882;  // 1 + 3k = INT_MAX
  // For the rows (1, 2), (a, 0) the diagonal is 1 and 2a, as the entries have gcd 1 and the
  // determinant is -2a: a = 2^30 - 1 gives 2^31 - 2, a = kMax gives 2 kMax. The systems have the
  // rows (1, 0), (kMax, 1), so the right-hand side (s, 0) forces x = (s, -s kMax).
  runMatrixCases({
      {"Smith form of -INT_MAX", fromRows(1, 1, {-kMax}), smith, {kMax}},
      {"Smith form of INT_MIN", fromRows(1, 2, {0, kMin}), smith, {}},
      {"Smith form with diagonal 2^31-2", fromRows(2, 2, {1, 2, (1 << 30) - 1, 0}), smith, {1, 0, 0, kMax - 1}},
      {"Smith form with diagonal 2 INT_MAX", fromRows(2, 2, {1, 2, kMax, 0}), smith, {}},
      {"echelon form with a column 2 INT_MAX",
       fromRows(2, 2, {1, 2, kMax, 0}),
       [](IntMatrix& m) { va::columnEchelonDecomposition(m); },
       {}},
      {"system with solution (1, -INT_MAX)", fromRows(2, 2, {1, 0, kMax, 1}), solve({1, 0}), {1, -kMax}},
      {"system with solution (2, -2 INT_MAX)", fromRows(2, 2, {1, 0, kMax, 1}), solve({2, 0}), {}},
      {"quotient with generator entry INT_MAX", fromRows(2, 1, {2, 2 * k}), quotient, {kMax, 3, k, 1}},
      {"quotient with generator entry beyond", fromRows(2, 1, {2, 2 * (k + 1)}), quotient, {}},
      // Q's first column (1, INT_MAX) times Z leaves int, but it is no generator (order 1).
      {"quotient dropping a generator beyond", fromRows(2, 1, {1, kMax}),
       [](IntMatrix& c) {
         // Z times (1, kMax) would be (1 + kMax, kMax), but that column spans the subgroup itself
         // and is dropped. The generator left is Z (0, 1) = (1, 1).
         const va::Quotient<int> q = va::quotientByCoordinates(fromRows(2, 2, {1, 1, 0, 1}), c);
         c = q.generators;
       },
       {1, 1}},
  });
}

// Z2 arithmetic never overflows: the same matrices reduce mod 2 and are solved as before.
TEST(DenseOverflow, Z2EntriesNeverOverflow) {
  using Z2Matrix = va::Matrix<va::Z2Scalar>;
  // Entry (2, 2) is not set and stays 0. As kMax is odd, b is (1, 1), (1, 0) mod 2, with
  // determinant 1, so both diagonal entries of the Smith form are 1.
  Z2Matrix b(2, 2);
  b(1, 1) = va::Z2Scalar(1);
  b(1, 2) = va::Z2Scalar(1);
  b(2, 1) = va::Z2Scalar(kMax);
  Z2Matrix q, qInv, r, rInv;
  const va::SmithCounts counts = va::smithNormalForm(b, q, qInv, r, rInv);
  EXPECT_EQ(counts.nonZero, 2);
  EXPECT_EQ(counts.ones, 2);
  EXPECT_EQ(b, Z2Matrix::identity(2));
  EXPECT_EQ(va::absoluteValue(va::Z2Scalar(kMin + 1)), va::Z2Scalar(1));
  va::Z2Scalar quotient;
  EXPECT_FALSE(quotientOverflows(va::Z2Scalar(1), va::Z2Scalar(1), quotient));
  // Reuses the output variable of the call before, so the value checked afterwards is that of the
  // combination: 1 + 1 * 1 = 0 mod 2.
  EXPECT_FALSE(combinationOverflows(va::Z2Scalar(1), va::Z2Scalar(1), va::Z2Scalar(1), quotient));
  EXPECT_EQ(quotient, va::Z2Scalar(0));
}

}  // namespace
