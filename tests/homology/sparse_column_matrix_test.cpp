// Sparse column matrices: building, transposing, and the dense matrix text, checked
// against the dense matrix on the same cases.

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "algebra/coefficients.h"
#include "algebra/matrix.h"
#include "homology/packed_column_matrix.h"
#include "homology/sparse_column_matrix.h"
#include "tests/homology/dense_and_sparse.h"
#include "tests/run/serial_and_parallel.h"

namespace {

using Scalar = Coefficients::Scalar;
using Sparse = SparseColumnMatrix<Scalar>;
using Dense = quorl::vectalg::Matrix<Scalar>;

template <typename T>
std::string text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Random matrices of every small shape, mostly zero, with zero rows and columns.
std::vector<Dense> randomDenseMatrices() {
  // Seeded afresh on each call, so the tests that use this list get the same 216 matrices: 36
  // shapes, six of each.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> percent(0, 99), value(-12, 12);
  std::vector<Dense> matrices;
  for (int rows = 0; rows <= 5; ++rows)
    for (int cols = 0; cols <= 5; ++cols)
      for (int trial = 0; trial < 6; ++trial) {
        Dense m(rows, cols);
        for (int r = 1; r <= rows; ++r)
          for (int c = 1; c <= cols; ++c)
            if (percent(rng) < 30) m(r, c) = Scalar(value(rng));
        matrices.push_back(m);
      }
  return matrices;
}

TEST(SparseColumnMatrix, ZeroMatrixAndAppendedColumns) {
  const Sparse zero(3, 2);
  EXPECT_EQ(zero.numberOfRows(), 3);
  EXPECT_EQ(zero.numberOfColumns(), 2);
  EXPECT_EQ(zero.numberOfEntries(), 0u);
  EXPECT_TRUE(zero.column(1).empty());
  EXPECT_EQ(zero.entry(2, 1), Scalar(0));

  // The row count is fixed at the start and columns are then appended as (row, value) pairs, with
  // rows counted from 0 and in rising order.
  Sparse m(4, 0);
  m.appendColumn({{1, Scalar(1)}, {3, Scalar(-1)}});
  m.appendColumn({});
  m.appendColumn({{0, Scalar(1)}});
  EXPECT_EQ(m.numberOfColumns(), 3);
  EXPECT_EQ(m.column(0).size(), 2u);
  EXPECT_TRUE(m.column(1).empty());
  EXPECT_EQ(m.entry(3, 0), Scalar(-1));
  EXPECT_EQ(m.entry(2, 0), Scalar(0));
  EXPECT_EQ(m.entry(0, 2), Scalar(1));
  // Row 2 of m is empty and must still become a column, or the transpose would have three columns
  // instead of four.
  const Sparse t = m.transposed();
  EXPECT_EQ(t.numberOfRows(), 3);
  EXPECT_EQ(t.numberOfColumns(), 4);
  EXPECT_EQ(t.transposed(), m);
}

TEST(SparseColumnMatrix, TransposeAgreesWithTheDenseEntries) {
  for (const Dense& d : randomDenseMatrices()) {
    const Sparse t = sparseOf(d).transposed();
    ASSERT_EQ(t.numberOfRows(), d.numberOfColumns());
    ASSERT_EQ(t.numberOfColumns(), d.numberOfRows());
    // Dense indices start at 1 and sparse ones at 0, so d(r, c) belongs at (c - 1, r - 1) of the
    // transpose.
    for (int r = 1; r <= d.numberOfRows(); ++r)
      for (int c = 1; c <= d.numberOfColumns(); ++c) ASSERT_EQ(t.entry(c - 1, r - 1), d(r, c));
    EXPECT_EQ(t, sparseOf(denseOf(t)));  // entries sorted by row, zeros not stored
  }
}

TEST(SparseColumnMatrixText, WritesTheDenseText) {
  EXPECT_EQ(text(Sparse()), "{}");
  // With no rows or no columns the text is the same as for the empty matrix, so the shape cannot
  // be read back from it.
  EXPECT_EQ(text(Sparse(3, 0)), "{}");
  EXPECT_EQ(text(Sparse(0, 3)), "{}");
  EXPECT_EQ(text(Sparse(2, 3)), "{\n{0,0,0},\n{0,0,0}\n}");
  Sparse m(3, 0);
  m.appendColumn({{2, Scalar(1)}});
  m.appendColumn({{0, Scalar(1)}, {2, Scalar(1)}});
  // The writer must turn columns into rows: row 0 has an entry only in the second column, row 1
  // has none, and row 2 has one in both.
  EXPECT_EQ(text(m), "{\n{0,1},\n{0,0},\n{1,1}\n}");
  for (const Dense& d : randomDenseMatrices()) EXPECT_EQ(text(sparseOf(d)), text(d));
}

TEST(SparseColumnMatrixText, LongTextCrossesTheWriteBlocks) {
  // About 3 MB of text: a 600 x 2500 matrix with a diagonal band.
  Dense d(600, 2500);
  // One entry per row, in columns 4 to 2400. The minus sign in each seventh row makes that row one
  // character longer, so rows do not all have the same length.
  for (int r = 1; r <= 600; ++r) d(r, 4 * r) = Scalar(r % 7 == 0 ? -1 : 1);
  std::string expected = "{\n";
  for (int r = 1; r <= 600; ++r) {
    expected += r > 1 ? ",\n{" : "{";
    // Built from single entries without either matrix writer, so both writers are checked against
    // a separate text.
    for (int c = 1; c <= 2500; ++c) expected += (c > 1 ? "," : "") + std::to_string(static_cast<int>(d(r, c)));
    expected += "}";
  }
  expected += "\n}";
  EXPECT_EQ(text(sparseOf(d)), expected);
  EXPECT_EQ(text(d), expected);
}

// Every input read both ways: the sparse reader gives the dense reader's matrix and
// fails where it fails, with the same text and no suffix.
TEST(SparseColumnMatrixText, ReadsAsTheDenseReader) {
  std::vector<std::string> inputs = {
      "{{1,2},{3,4}} ", "junk\n{ \n {1, -2}\t,x\n{0,4} } ", "{{1 2,3}} ", "{{0,0},{0,0}} ",
      "{{}} ", "{{},{}} ", "{} ", "{{1,2}", "no brace", "", "{{1,2},{3}} ", "{{1,2},{3,4",
      "{{1,x}} ", "{{1,99999999999}} ", "{{2,3,0,-3,-4}} ", "{\t{5}} ", "{{0x1,2},{3,4}} ", "{{1,2},{3,1?}} ",
      "{{1 ,\t-2\n}} ",
  };
  for (const Dense& d : randomDenseMatrices()) inputs.push_back(text(d) + "\n");
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    Dense dense = Dense::identity(2);
    Sparse sparse = sparseOf(Dense::identity(2));
    std::string denseError, sparseError;
    std::istringstream denseIn(input), sparseIn(input);
    try {
      denseIn >> dense;
    } catch (const std::ios_base::failure& e) {
      denseError = e.what();
    }
    try {
      sparseIn >> sparse;
    } catch (const std::ios_base::failure& e) {
      sparseError = e.what();
    }
    EXPECT_EQ(sparseError, denseError);
    EXPECT_EQ(denseOf(sparse), dense);
    EXPECT_EQ(sparse, sparseOf(dense));
    EXPECT_EQ(sparseIn.tellg(), denseIn.tellg());
  }
}

TEST(SparseColumnMatrixText, EmptyFormLeavesItsBraceAndFailedStreamReadsEmpty) {
  // Two values share one stream: the first read must stop before the second value's opening brace.
  std::istringstream in("{}{{0,1}} ");
  Sparse first = sparseOf(Dense::identity(2)), second;
  in >> first >> second;
  EXPECT_EQ(first, Sparse());
  EXPECT_EQ(text(second), "{{0,1}}");
  // The zero in {{0,1}} is read but not stored.
  EXPECT_EQ(second.numberOfEntries(), 1u);

  std::istringstream failed("{{1}}");
  failed.setstate(std::ios::failbit);
  Sparse m = sparseOf(Dense::identity(2));
  // A stream that has already failed gives an empty matrix without throwing; the old identity must
  // not remain.
  EXPECT_NO_THROW(failed >> m);
  EXPECT_EQ(m, Sparse());
}

// Packed, a matrix yields the same entries column by column and unpacks to itself: every
// small shape, empty columns and rows, and the extreme integers (taken as they are).
TEST(PackedColumnMatrix, HoldsTheEntriesOfTheSparseMatrix) {
  std::vector<Sparse> matrices = sparseOf(randomDenseMatrices());
  matrices.push_back(Sparse(0, 4));
  matrices.push_back(Sparse(7, 0));
  if constexpr (std::is_same_v<Scalar, int>) {
    Sparse extremes(1 << 20, 0);
    extremes.appendColumn({{0, INT_MAX}, {5, INT_MIN}, {(1 << 20) - 1, -2}});
    extremes.appendColumn({});
    extremes.appendColumn({{3, 1}});
    matrices.push_back(extremes);
  }
  for (const Sparse& sparse : matrices) {
    const PackedColumnMatrix<Scalar> packed(sparse);
    SCOPED_TRACE(text(sparse));
    ASSERT_EQ(packed.numberOfRows(), sparse.numberOfRows());
    ASSERT_EQ(packed.numberOfColumns(), sparse.numberOfColumns());
    EXPECT_EQ(packed.numberOfEntries(), sparse.numberOfEntries());
    for (int c = 0; c < sparse.numberOfColumns(); ++c) {
      std::vector<Sparse::Entry> read;
      for (const auto& entry : packed.column(static_cast<std::size_t>(c))) read.push_back(entry);
      EXPECT_EQ(read, std::vector<Sparse::Entry>(sparse.column(c).begin(), sparse.column(c).end())) << c;
      EXPECT_EQ(packed.column(static_cast<std::size_t>(c)).size(), sparse.column(c).size());
    }
    EXPECT_EQ(packed.unpacked(), sparse);
  }
}

// Columns of rows near each other with unit values, as the maps of noisy levels hold,
// take a fraction of their sparse bytes; unpacking them in parallel batches (many columns)
// gives the serial result.
TEST(PackedColumnMatrix, NearbyUnitEntriesPackSmallAndUnpackInParallelAsSerially) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> step(1, 60), terms(0, 40), sign(0, 1);
  Sparse sparse(1 << 22, 0);
  std::vector<Sparse::Entry> column;
  for (int c = 0; c < 40000; ++c) {
    column.clear();
    int row = c * 50;
    for (int t = terms(rng); t > 0; --t, row += step(rng)) column.push_back({row, Scalar(sign(rng) ? 1 : -1)});
    sparse.appendColumn(column);
  }
  const PackedColumnMatrix<Scalar> packed(sparse);
  EXPECT_LT(packed.heapBytes() * 2, sparse.heapBytes());
  const auto [serial, parallel] = serialAndParallel([&] { return packed.unpacked(); });
  EXPECT_EQ(serial, sparse);
  EXPECT_EQ(parallel, sparse);
}

}  // namespace
