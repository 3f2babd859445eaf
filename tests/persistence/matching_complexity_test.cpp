/*
 * Checks the matching matrices and the complexity counts by running the engine on tiny images or
 * handwritten matrix files and comparing the exact text of its results. Matching needs the final
 * homology fields that computeInclusions leaves behind. Complexity is tested both on stored matrix
 * and Betti files and straight after an inclusion run. In its blocks, the three numbers of a grade
 * are the zero columns, the columns with a single nonzero entry, and the total.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "persistence/column_counts.h"
#include "persistence/level_filtration.h"
#include "tests/homology/dense_and_sparse.h"

namespace {

using engine_test::consoleOf;
using engine_test::EngineTest;
using engine_test::thrownBy;
using engine_test::writeFile;

class MatchingTest : public EngineTest {};
class ComplexityTest : public EngineTest {};

// The matrix text of every header's matrix, in file order.
std::vector<std::string> headersOf(const std::string& text) {
  std::vector<std::string> headers;
  std::size_t at = 0;
  while ((at = text.find("Dimension ", at)) != std::string::npos) {
    // Collects the header lines themselves, not the matrices under them. A header on an
    // unterminated last line is still taken: end is then npos, and the next search from there
    // finds nothing and ends the loop.
    const auto end = text.find('\n', at);
    headers.push_back(text.substr(at, end - at));
    at = end;
  }
  return headers;
}

TEST_F(MatchingTest, MapsBothFinalSetsIntoTheRegisteredSet) {
  LevelFiltration<2> left(prefix());
  LevelFiltration<2> right(m_dir + "right.");
  consoleOf([&] {
    // A 3 x 3 image with seven 1s around a centre of 3 and one corner of 2. The cells beside that
    // corner still touch diagonally, so the loop exists from level 1 on and is filled only at
    // level 3, when the centre joins.
    const std::string name = levelFile("2 3 3  1 1 1  1 3 1  1 1 2");
    left.readLevelFile(name);
    right.readLevelFile(name);
    left.computeInclusions(1, 3, true, true);
    right.computeInclusions(1, 3, false, true);
    left.computeMatching(right.m_finalHomology);
  });
  // One component and one loop in every set, each carried onto the registered set's own
  // generator: every matrix is the unit 1 x 1 matrix.
  EXPECT_EQ(result("matchingMatrices.txt"),
            "Dimension 0 left \n{{1}}\nDimension 0 right \n{{1}}\n"
            "Dimension 1 left \n{{1}}\nDimension 1 right \n{{1}}\n");
}

TEST_F(MatchingTest, ThreeDimensionalFileHoldsSixMatrices) {
  LevelFiltration<3> engine(prefix());
  consoleOf([&] {
    // Only the centre cell is 2, so level 1 is a cube with a cavity: one component, no loop, one
    // enclosed void. Grades 0 to 2, each with a left and a right matrix, make the six headers.
    engine.readLevelFile(levelFile("3 3 3 3  1 1 1 1 1 1 1 1 1  1 1 1 1 2 1 1 1 1  1 1 1 1 1 1 1 1 1"));
    engine.computeInclusions(1, 2, true, true);
    engine.computeMatching(engine.m_finalHomology);
  });
  const std::string text = result("matchingMatrices.txt");
  EXPECT_EQ(headersOf(text).size(), 6u);
  // No loop in the hollow cube: the grade-1 matrices have no columns.
  EXPECT_NE(text.find("Dimension 1 left \n{}\nDimension 1 right \n{}\n"), std::string::npos);
}

TEST_F(MatchingTest, UnsetFinalFieldsFailWithAnEmptyFile) {
  LevelFiltration<2> engine(prefix());
  // The image is read but computeInclusions is not run, so the final homology is still a null
  // reference when the matching asks for it.
  consoleOf([&] { engine.readLevelFile(levelFile("2 3 3  1 1 1  1 3 1  1 1 2")); });
  EXPECT_EQ(thrownBy([&] { engine.computeMatching(engine.m_finalHomology); }),
            "exception:CRef::operator() : null reference");
  EXPECT_EQ(result("matchingMatrices.txt"), "");
}

TEST(ColumnCountsTest, CountsZeroSingleAndAllColumns) {
  using Matrix = InclusionMatrix;
  // Indices start at 1. Column 2 stays zero, columns 1 and 3 have one entry, and column 4 has two,
  // which leaves 4 - 1 - 2 = 1 complex column.
  quorl::vectalg::Matrix<Coefficients::Scalar> m(2, 4);
  m(1, 1) = 1;                // single
  m(2, 3) = -1;               // single, of any value
  m(1, 4) = 1, m(2, 4) = 1;   // complex
  const ColumnCounts counts = countColumns(sparseOf(m));
  EXPECT_EQ(counts.zero, 1);
  EXPECT_EQ(counts.single, 2);
  EXPECT_EQ(counts.columns, 4);
  EXPECT_EQ(counts.complex(), 1);
  // Without rows a column has no nonzero entry, so all three count as zero.
  const ColumnCounts noRows = countColumns(Matrix(0, 3));
  EXPECT_EQ(noRows.zero, 3);
  EXPECT_EQ(noRows.complex(), 0);
  EXPECT_EQ(countColumns(Matrix()).columns, 0);
}

TEST_F(ComplexityTest, CountsTheStoredStepsFromTheFiles) {
  // Level 1 -> 2: a complex H0 generator; the H1 matrix "{}" has 2 columns and no rows.
  writeFile(prefix() + "imatrices.txt", "{\n{1,0,1},\n{0,0,1}\n}\n{}\n{{1,0}}\n{}\n");
  // Three lines are three levels and so two steps. The Betti numbers supply the sizes that "{}"
  // cannot show: 2 and 0 in grade 1 make the first one 0 x 2, reported as 2|0|2.
  writeFile(prefix() + "betti.txt", "3 2 \n2 0 \n1 0 \n");
  LevelFiltration<2> engine(prefix());
  // Top level 0 takes the top from the stored run, here level 3.
  std::string console = consoleOf([&] { engine.computeComplexity(1, 0); });
  const std::string blocks =
      "    --- Level 1 --- \n        Grade 0: 1|1|3\n Warning: 1 complex generators\n        Grade 1: 2|0|2\n"
      "    --- Level 2 --- \n        Grade 0: 1|1|2\n        Grade 1: 0|0|0\n";
  EXPECT_EQ(result("complexity.txt"), blocks);
  EXPECT_EQ(console.rfind("Reading\n", 0), 0u);
  // The warning follows the level line directly here, since the counts of each grade go only to
  // the result file.
  EXPECT_NE(console.find("Read 2 matrix levels\n    --- Level 1 --- \n Warning: 1 complex generators\n"),
            std::string::npos);
  // The stored run's top level gives the same blocks; another one is refused.
  LevelFiltration<2> withTop(prefix());
  consoleOf([&] { withTop.computeComplexity(1, 3); });
  EXPECT_EQ(result("complexity.txt"), blocks);
  LevelFiltration<2> lowerTop(prefix());
  EXPECT_EQ(thrownBy([&] { consoleOf([&] { lowerTop.computeComplexity(1, 2); }); }),
            "string:File " + prefix() + "betti.txt holds 3 levels, not the 2 of levels 1 to 2: botLevel and "
            "topLevel must be those of the run that stored it");
}

TEST_F(ComplexityTest, ReadsTheStepToTheHighestTopLevel) {
  // Levels 1 .. 1000 and a 0 (level 1001): 1000 steps, the last one from 1000 to 1001.
  std::string matrices, betti = "1 1 \n";
  for (int step = 0; step < 1000; ++step) {
    matrices += "{{1}}\n{{1}}\n";
    betti += "1 1 \n";
  }
  writeFile(prefix() + "imatrices.txt", matrices);
  writeFile(prefix() + "betti.txt", betti);
  LevelFiltration<2> engine(prefix());
  const std::string console = consoleOf([&] { engine.computeComplexity(1, 0); });
  EXPECT_NE(console.find("Read 1000 matrix levels\n"), std::string::npos);
  const std::string text = engine_test::readFile(prefix() + "complexity.txt");
  EXPECT_NE(text.find("    --- Level 1000 --- \n        Grade 0: 0|1|1\n        Grade 1: 0|1|1\n"),
            std::string::npos);
}

TEST_F(ComplexityTest, UsesTheMatricesOfTheInclusionTask) {
  LevelFiltration<2> engine(prefix());
  consoleOf([&] {
    engine.readLevelFile(levelFile("2 3 3  1 1 1  1 3 1  1 1 2"));
    engine.computeInclusions(1, 3, true, false);
    engine.computeComplexity(1, 3);
  });
  // The loop survives the step from 1 to 2 as a single column. At level 3 the centre fills it, so
  // its column is zero in the step from level 2.
  EXPECT_EQ(result("complexity.txt"),
            "    --- Level 1 --- \n        Grade 0: 0|1|1\n        Grade 1: 0|1|1\n"
            "    --- Level 2 --- \n        Grade 0: 0|1|1\n        Grade 1: 1|0|1\n");
}

}  // namespace
