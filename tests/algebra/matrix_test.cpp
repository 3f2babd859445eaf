/*
 * Checks the text form, the products and the basic operations of the integer and Z2 matrices and
 * vectors. The text tests write a value through its stream operator or read it from a string
 * stream, then compare the result, the exact exception message and what the target holds after a
 * failure. The product tests compare with values worked out by hand or with plain sums over rows.
 * Access with parentheses counts rows, columns and entries from 1, while data() and the square
 * brackets of a vector count from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algebra/matrix.h"

namespace {

using quorl::vectalg::Matrix;
using quorl::vectalg::MatrixSlice;
using quorl::vectalg::Vector;
using quorl::vectalg::Z2Scalar;
using IntMatrix = Matrix<int>;

// Fills the storage in row order, so the list must hold at least rows * cols entries; with 0 rows
// or columns it may be empty, which the reader cases for empty results use.
IntMatrix fromRows(int rows, int cols, const std::vector<int>& entries) {
  IntMatrix m(rows, cols);
  for (int k = 0; k < rows * cols; ++k) m.data()[k] = entries[static_cast<std::size_t>(k)];
  return m;
}

// The text that the value's stream operator writes, for matrices and vectors alike.
template <typename T>
std::string text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(MatrixText, WriterForms) {
  struct Case {
    IntMatrix matrix;
    std::string expected;
  };
  // A matrix without rows or without columns is written as {}, so its shape is lost. One row stays
  // on a single line, while from two rows on each row gets a line of its own.
  const std::vector<Case> cases = {
      {IntMatrix(), "{}"},
      {IntMatrix(3, 0), "{}"},
      {IntMatrix(0, 3), "{}"},
      {fromRows(1, 3, {1, 0, -1}), "{{1,0,-1}}"},
      {fromRows(1, 2, {5, -2}), "{{5,-2}}"},
      {IntMatrix::identity(2), "{\n{1,0},\n{0,1}\n}"},
      {fromRows(3, 1, {7, -10, 0}), "{\n{7},\n{-10},\n{0}\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.matrix), c.expected);
  EXPECT_EQ(text(Vector<int>()), "{}");
  Vector<int> v(3);
  v(1) = 1;
  v(2) = -2;
  v(3) = 30;
  EXPECT_EQ(text(v), "{1,-2,30}");
}

TEST(MatrixText, RoundTripKeepsEveryEntry) {
  // A fixed start value gives the same entries in each run, and the unsigned arithmetic below may
  // wrap without undefined behaviour.
  unsigned seed = 7;
  for (int rows = 0; rows <= 4; ++rows) {
    for (int cols = 0; cols <= 4; ++cols) {
      IntMatrix m(rows, cols);
      for (int k = 0; k < rows * cols; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The remainder is 0 to 2000, so the entries run from -1000 to 1000 and include negative
        // ones.
        m.data()[k] = static_cast<int>((seed >> 16) % 2001) - 1000;
      }
      // The written text ends with its closing brace; the space puts a character after it, as in
      // the inputs of ReaderCases that read without an exception.
      std::istringstream in(text(m) + " ");
      IntMatrix back;
      in >> back;
      // The text {} does not tell 3 x 0 from 0 x 3, so what comes back is the 0 x 0 matrix.
      if (rows == 0 || cols == 0) {
        EXPECT_EQ(back, IntMatrix());
      } else {
        EXPECT_EQ(back, m);
      }
    }
  }
}

// The shape and entries are what the matrix holds after the read, also when the read throws.
struct ReadCase {
  std::string input;
  int rows;
  int cols;
  std::vector<int> entries;
  std::string error;  // empty: no exception expected
};

TEST(MatrixText, ReaderCases) {
  // Text before the first brace is skipped, and so is text between a comma and the next row, such
  // as the x in the second case. When the input ends between rows, the rows read so far are kept:
  // {{1,2} throws but leaves the 1 x 2 matrix.
  const std::vector<ReadCase> cases = {
      {"{{1,2},{3,4}} ", 2, 2, {1, 2, 3, 4}, ""},
      {"junk\n{ \n {1, -2}\t,x\n{3,4} } ", 2, 2, {1, -2, 3, 4}, ""},
      {"{{1 ,\t-2\n}} ", 1, 2, {1, -2}, ""},  // a number ends at white space, ',' or '}'
      {"{{1,2}", 1, 2, {1, 2}, "EOF encountered when reading a matrix"},
      {"no brace", 0, 0, {}, "EOF encountered when reading a matrix"},
      {"", 0, 0, {}, "EOF encountered when reading a matrix"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    // Starts with a non-empty matrix of a size that no case expects, so a read that leaves it
    // untouched is noticed.
    IntMatrix m = IntMatrix::identity(3);
    if (c.error.empty()) {
      in >> m;
    } else {
      try {
        in >> m;
        ADD_FAILURE() << "no exception";
      } catch (const std::ios_base::failure& e) {
        // Compares the whole message, so what() must not add the text of an error code, as it may
        // for a plain std::ios_base::failure.
        EXPECT_STREQ(e.what(), c.error.c_str());
      }
    }
    EXPECT_EQ(m, fromRows(c.rows, c.cols, c.entries));
  }
}

// A failure inside a row, or between a row and its comma, drops the rows already read too, whereas
// an input that ends between rows keeps them (ReaderCases). The identity that the matrix starts
// with must therefore still be there after each case.
TEST(MatrixText, FailuresInsideRowsLeaveTheMatrixUnchanged) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{{1,2},{3}} ", "Rows of incompatible dimensions found when reading a matrix"},
      {"{{1,2},{3,4", "EOF encountered when reading a vector"},
      {"{{1,x}} ", "Malformed number encountered when reading a vector"},
      {"{{1,99999999999}} ", "Malformed number encountered when reading a vector"},
      // A number that runs on into other text is no number.
      {"{{0x1,2},{3,4}} ", "Malformed number encountered when reading a vector"},
      {"{{1,2},{1.5,4}} ", "Malformed number encountered when reading a vector"},
      {"{{1,0junk},{3,4}} ", "Malformed number encountered when reading a vector"},
      {"{{1,2},{3,1?}} ", "Malformed number encountered when reading a vector"},
      {"{{1,2-3},{3,4}} ", "Malformed number encountered when reading a vector"},
      // After an entry only white space may come before its ',' or '}'.
      {"{{0 1}} ", "Text after a number encountered when reading a vector"},
      {"{{1 x}} ", "Text after a number encountered when reading a vector"},
      {"{{1 2,3}} ", "Text after a number encountered when reading a vector"},
      {"{{1,2},{3,4 \n5}} ", "Text after a number encountered when reading a vector"},
      {"{{1,2} {3,4}} ", "Text after a row encountered when reading a matrix"},
      {"{{1,2}x,{3,4}} ", "Text after a row encountered when reading a matrix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::istringstream in(c.first);
    IntMatrix m = IntMatrix::identity(2);
    try {
      in >> m;
      ADD_FAILURE() << "no exception";
    } catch (const std::ios_base::failure& e) {
      EXPECT_STREQ(e.what(), c.second.c_str());
    }
    EXPECT_EQ(m, IntMatrix::identity(2));
  }
}

TEST(MatrixText, EmptyMatrixLeavesItsClosingBrace) {
  // The first read stops in front of the closing brace of {}. The second read then meets that
  // brace as text before its own opening brace and skips it.
  std::istringstream in("{}{{1}} ");
  IntMatrix first = IntMatrix::identity(2), second;
  in >> first >> second;
  EXPECT_EQ(first, IntMatrix());
  EXPECT_EQ(second, fromRows(1, 1, {1}));
}

TEST(MatrixText, FailedStreamYieldsEmptyMatrixWithoutException) {
  std::istringstream in("{{1}}");
  // With the stream already failed, the read empties the target and throws nothing, unlike a
  // malformed row, which throws and leaves the target as it was.
  in.setstate(std::ios::failbit);
  IntMatrix m = IntMatrix::identity(2);
  EXPECT_NO_THROW(in >> m);
  EXPECT_EQ(m, IntMatrix());
}

TEST(MatrixText, VectorReader) {
  std::istringstream in("x{4, -5 ,6}{} {7");
  Vector<int> v, empty, tail;
  in >> v >> empty;
  EXPECT_EQ(text(v), "{4,-5,6}");
  EXPECT_EQ(empty.length(), 0);
  EXPECT_THROW(in >> tail, std::ios_base::failure);
  // The entry read before the input ended is kept in the vector, although the read throws.
  EXPECT_EQ(text(tail), "{7}");
  std::istringstream unseparated("{4 5} ");
  EXPECT_THROW(unseparated >> v, std::ios_base::failure);
}

TEST(MatrixText, Z2ReaderStoresValuesModTwo) {
  std::istringstream in("{{2,3,0,-3,-4}} ");
  Matrix<Z2Scalar> m;
  in >> m;
  // The parity decides, whatever the sign: -3 becomes 1 and -4 becomes 0.
  EXPECT_EQ(text(m), "{{0,1,0,1,0}}");
}

TEST(MatrixProducts, ValuesAndShapes) {
  const IntMatrix a = fromRows(2, 3, {1, 2, 3, -4, 5, 0});
  const IntMatrix b = fromRows(3, 2, {1, 0, -1, 2, 2, 1});
  EXPECT_EQ(a * b, fromRows(2, 2, {5, 7, -9, 10}));
  // A product over an inner size of 0 has only empty sums, so it is the 2 x 3 zero matrix.
  EXPECT_EQ(matrixByMatrix(IntMatrix(2, 0), IntMatrix(0, 3)), IntMatrix(2, 3));
  Vector<int> v(3);
  v(1) = 1;
  v(2) = 1;
  v(3) = -1;
  EXPECT_EQ(text(a * v), "{0,1}");
  EXPECT_EQ(text(a * b.column(2)), "{7,10}");
}

TEST(MatrixShape, MoreEntriesThanTheIndexRangeThrow) {
  // 65536 x 65537 entries wrap to 65536 in int arithmetic.
  EXPECT_THROW(IntMatrix(65536, 65537), std::length_error);
  IntMatrix m(2, 2);
  EXPECT_THROW(m.resize(65537, 65536), std::length_error);
  // The size has to be checked before the shape changes, so a failed resize leaves the old number
  // of rows.
  EXPECT_EQ(m.numberOfRows(), 2);
}

TEST(MatrixProducts, IncompatibleSizesThrow) {
  const IntMatrix a(2, 3);
  try {
    matrixByMatrix(a, a);
    ADD_FAILURE();
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "operator quorl::vectalg::matrixByMatrix: incompatible matrix dimensions");
  }
  try {
    a * Vector<int>(2);
    ADD_FAILURE();
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "operator Matrix*Vector: incompatible dimensions");
  }
  // The column has 2 entries where the 3 columns of a need 3; a column as factor is checked like a
  // Vector.
  EXPECT_THROW(a * a.column(1), std::range_error);
}

// Vectors of every density, from one non-zero entry to all: the products equal the sums
// over the whole rows.
TEST(MatrixProducts, VectorsOfAnyDensityGiveTheRowSums) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> entry(-9, 9);
  const int rows = 13, cols = 64;
  IntMatrix m(rows, cols);
  for (int k = 0; k < rows * cols; ++k) m.data()[k] = entry(random);
  // Counts 0 to 20 one by one, then 31, 42, 53 and 64, so the last round has every entry set. The
  // first round is the zero vector.
  for (int nonZero = 0; nonZero <= cols; nonZero += nonZero < 20 ? 1 : 11) {
    Vector<int> v(cols);
    std::vector<int> places(static_cast<std::size_t>(cols));
    for (int k = 0; k < cols; ++k) places[static_cast<std::size_t>(k)] = k;
    std::shuffle(places.begin(), places.end(), random);
    // The shuffled places are distinct, and | 1 makes the value odd and so never 0 (0 becomes 1,
    // -4 becomes -3); the vector thus has exactly nonZero non-zero entries.
    for (int k = 0; k < nonZero; ++k) v[places[static_cast<std::size_t>(k)]] = entry(random) | 1;
    const Vector<int> product = m * v;
    // Stops the test before the loop below would index a product of the wrong length.
    ASSERT_EQ(product.length(), rows);
    for (int i = 1; i <= rows; ++i) {
      int sum = 0;
      for (int j = 1; j <= cols; ++j) sum += m(i, j) * v(j);
      EXPECT_EQ(product(i), sum) << nonZero << " non-zero entries, row " << i;
    }
  }
}

TEST(MatrixProducts, Z2ArithmeticIsExclusiveOrOfAnds) {
  Matrix<Z2Scalar> row(1, 2), col(2, 1);
  row(1, 1) = row(1, 2) = col(1, 1) = col(2, 1) = Z2Scalar(1);
  // 1 * 1 + 1 * 1 is 2, which is 0 mod 2.
  EXPECT_EQ(text(row * col), "{{0}}");
  EXPECT_EQ(Z2Scalar(-3), Z2Scalar(1));
  EXPECT_EQ(-Z2Scalar(1), Z2Scalar(1));
  EXPECT_EQ(Z2Scalar(1) + Z2Scalar(1), Z2Scalar(0));
  EXPECT_EQ(Z2Scalar(3) * Z2Scalar(5), Z2Scalar(1));
}

TEST(MatrixBasics, IdentityAndSlices) {
  IntMatrix m(2, 3);
  try {
    m.setToIdentity();
    ADD_FAILURE();
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "Matrix<Scalar,rows,cols>::setToIdentity: rows!=cols");
  }
  // The failed call must leave the matrix as it was, all zero; the last slice check below relies
  // on that.
  EXPECT_EQ(m, IntMatrix(2, 3));
  IntMatrix s = fromRows(2, 2, {5, 6, 7, 8});
  s.setToIdentity();
  EXPECT_EQ(s, IntMatrix::identity(2));

  const IntMatrix a = fromRows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The four numbers of a slice are first and last row, then first and last column, all included.
  // A first row beyond the last, as in 2 to 1, makes an empty slice: it copies to 0 rows and 3
  // columns and does not count as non-zero.
  EXPECT_EQ(IntMatrix(MatrixSlice<IntMatrix>{&a, 2, 3, 2, 3}), fromRows(2, 2, {5, 6, 8, 9}));
  EXPECT_EQ(IntMatrix(MatrixSlice<IntMatrix>{&a, 2, 1, 1, 3}), IntMatrix(0, 3));
  EXPECT_FALSE((MatrixSlice<IntMatrix>{&a, 3, 2, 1, 3}.isNonZero()));
  EXPECT_TRUE((MatrixSlice<IntMatrix>{&a, 3, 3, 3, 3}.isNonZero()));
  EXPECT_FALSE((MatrixSlice<IntMatrix>{&m, 1, 2, 1, 3}.isNonZero()));
}

TEST(VectorBasics, ResizeClearsAndRowsCopy) {
  IntMatrix a = fromRows(2, 2, {1, 2, 3, 4});
  // The vector gets its own copy of row 2, and copyInto writes the other way, through the row into
  // the matrix.
  Vector<int> v(a.row(2));
  EXPECT_EQ(text(v), "{3,4}");
  v.copyInto(a.row(1));
  EXPECT_EQ(a, fromRows(2, 2, {3, 4, 3, 4}));
  // Resizing clears the entries even when the length stays the same.
  v.resize(2);
  EXPECT_EQ(text(v), "{0,0}");
  Vector<int> w(3);
  w(2) = 9;
  // Assignment takes over the length too, from 2 to 3.
  v = w;
  EXPECT_EQ(text(v), "{0,9,0}");
}

}  // namespace
