#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "algebra/coefficients.h"
#include "engine_test_support.h"
#include "persistence/interval_files.h"
#include "persistence/level_filtration.h"

namespace {

using engine_test::consoleOf;
using engine_test::EngineTest;
using engine_test::fileExists;
using engine_test::thrownBy;
using engine_test::writeFile;

TEST(IntervalFilesTest, IntervalsTableAndPathsTexts) {
  // Three levels from bottom 3: one class 3..5 twice, one 4..4.
  const IntervalCounts counts = {{0, 0, 2, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  // Ends are printed as bottom plus index, so counts[0][2] = 2 gives "3 5" twice and counts[1][1]
  // = 1 gives "4 4". The counts have one more row and column than there are levels, and the table
  // text leaves these out.
  EXPECT_EQ(intervalsText(counts, 3, 3), "3 5\n3 5\n4 4\n");
  EXPECT_EQ(intervalTableText(counts, 3), "   0   0   2\n   -   1   0\n   -   -   0\n");
  const IntervalPaths paths = {{{0, 2, 1}, {1}}, {}, {}};
  // Each level gets its heading even when no path starts there. A path lists one generator index
  // per level, so 0 2 1 runs through levels 3, 4 and 5.
  EXPECT_EQ(intervalPathsText(paths, 3, 3),
            "Paths starting from level 3\n0 2 1 \n1 \nPaths starting from level 4\nPaths starting from level 5\n");
  // A count wider than its field widens it.
  EXPECT_EQ(intervalTableText({{12345, 0}, {0, 0}}, 1), "12345\n");
}

// The four result files of a grade set, keyed by their suffixes.
std::vector<std::string> intervalResultNames(int dim) {
  // One table covers all grades and each grade adds two files, so dim 2 gives five names and dim 3
  // gives seven.
  std::vector<std::string> names = {"intervalTable.txt"};
  for (int g = 0; g < dim; ++g) {
    names.push_back("intervals.grade" + std::to_string(g) + ".txt");
    names.push_back("intervalPaths.grade" + std::to_string(g) + ".txt");
  }
  return names;
}

class IntervalTaskTest : public EngineTest {
 protected:
  // Runs inclusions and intervals in one engine, keeps the interval files, then runs the
  // interval task alone from the stored files in a second engine and returns both sets.
  template <int dim>
  void expectReadBackGivesTheSameResults(const std::string& text, int bot, int top, bool simplify) {
    std::vector<std::string> inMemory;
    {
      // This engine ends with the inner block, so the second one can get the matrices only from
      // the stored files.
      LevelFiltration<dim> engine(prefix());
      consoleOf([&] {
        engine.readLevelFile(levelFile(text));
        engine.computeInclusions(bot, top, true, true);
        engine.computeIntervals(bot, top, simplify);
      });
      // The texts are taken now because the files are deleted before the second run.
      for (const std::string& name : intervalResultNames(dim)) inMemory.push_back(result(name));
    }
    // Without this removal, a second run that wrote nothing would still compare equal to the first
    // run's files.
    for (const std::string& name : intervalResultNames(dim)) std::remove((prefix() + name).c_str());
    LevelFiltration<dim> fromFiles(prefix());
    consoleOf([&] { fromFiles.computeIntervals(bot, top, simplify); });
    const std::vector<std::string> names = intervalResultNames(dim);
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(result(names[k]), inMemory[k]) << names[k];
  }
};

TEST_F(IntervalTaskTest, ClassesOfTinyImages) {
  struct Case {
    const char* text;
    int bot, top;
    std::vector<std::string> intervals;  // per grade
  };
  // In the first image the eight outer cells form a loop at level 1, which the centre fills at
  // level 2. In the second, the corner is missing at level 1, but its two neighbours touch at a
  // point and still close the loop, so it lasts through level 2 until the centre enters at 3.
  const std::vector<Case> cases = {
      {"2 3 3  1 1 1  1 2 1  1 1 1", 1, 2, {"1 2\n", "1 1\n"}},
      {"2 3 3  1 1 1  1 3 1  1 1 2", 1, 3, {"1 3\n", "1 2\n"}},
      // Two components at level 1 join at level 2; a loop is born at 3 and filled at 4.
      {"2 3 3  1 2 1  3 4 3  3 3 3", 1, 4, {"1 1\n1 4\n", "3 3\n"}},
      // One level: every class of it is the interval "b b".
      {"2 3 3  1 1 1  1 3 1  1 1 2", 2, 2, {"2 2\n", "2 2\n"}},
  };
  // The path stage may change how intervals are found but not which ones, so both settings share
  // the expected texts.
  for (const bool simplify : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (simplify ? " simplified" : ""));
      LevelFiltration<2> engine(prefix());
      consoleOf([&] {
        engine.readLevelFile(levelFile(c.text));
        engine.computeInclusions(c.bot, c.top, true, true);
        engine.computeIntervals(c.bot, c.top, simplify);
      });
      for (int g = 0; g < 2; ++g)
        EXPECT_EQ(result("intervals.grade" + std::to_string(g) + ".txt"), c.intervals[static_cast<std::size_t>(g)]);
    }
  }
}

// Only the centre cell has level 2, so level 1 is a hollow shell whose cavity is filled one level
// later. The table holds a block of two rows per grade; the cavity is the 1 in the first row and
// column of the last block, born and ending at level 1.
TEST_F(IntervalTaskTest, CavityOfAThreeDimensionalImage) {
  LevelFiltration<3> engine(prefix());
  consoleOf([&] {
    engine.readLevelFile(levelFile("3 3 3 3  1 1 1 1 1 1 1 1 1  1 1 1 1 2 1 1 1 1  1 1 1 1 1 1 1 1 1"));
    engine.computeInclusions(1, 2, true, true);
    engine.computeIntervals(1, 2, true);
  });
  EXPECT_EQ(result("intervals.grade0.txt"), "1 2\n");
  EXPECT_EQ(result("intervals.grade1.txt"), "");
  EXPECT_EQ(result("intervals.grade2.txt"), "1 1\n");
  EXPECT_EQ(result("intervalTable.txt"), "   0   1\n   -   0\n   0   0\n   -   0\n   1   0\n   -   0\n");
}

TEST_F(IntervalTaskTest, ProgressLinesPerGrade) {
  LevelFiltration<2> engine(prefix());
  consoleOf([&] {
    engine.readLevelFile(levelFile("2 3 3  1 1 1  1 2 1  1 1 1"));
    engine.computeInclusions(1, 2, true, true);
  });
  // Both passes run on one engine whose matrices are already in memory, so "Reading" must not
  // appear in either.
  for (const bool simplify : {true, false}) {
    const std::string console = consoleOf([&] { engine.computeIntervals(1, 2, simplify); });
    const std::string stage = simplify ? " === Simplifying ===\n" : " === Simplifying skipped ===\n";
    const auto grade0 = console.find(" -- Grade 0 --- \n");
    const auto grade1 = console.find(" -- Grade 1 --- \n");
    ASSERT_NE(grade0, std::string::npos);
    ASSERT_NE(grade1, std::string::npos);
    EXPECT_NE(console.find(stage, grade0), std::string::npos);
    // Searching again from the second heading catches a stage line that was printed for grade 0
    // alone.
    EXPECT_NE(console.find(stage, grade1), std::string::npos);
    EXPECT_NE(console.find(" Finding the remaining persistence intervals\n", grade1), std::string::npos);
    EXPECT_EQ(console.find("Reading"), std::string::npos);
  }
}

TEST_F(IntervalTaskTest, ReadBackGivesTheResultsOfTheWholeRun) {
  // Matrices with no rows or no columns are stored as "{}"; their sizes come back from
  // the Betti file, so classes of one level only survive the round trip.
  for (const bool simplify : {true, false}) {
    SCOPED_TRACE(simplify);
    expectReadBackGivesTheSameResults<2>("2 3 3  1 1 1  1 2 1  1 1 1", 1, 2, simplify);
    expectReadBackGivesTheSameResults<2>("2 3 3  1 2 1  3 4 3  3 3 3", 1, 4, simplify);
    expectReadBackGivesTheSameResults<2>("2 3 3  1 1 1  1 3 1  1 1 2", 2, 2, simplify);
    expectReadBackGivesTheSameResults<3>("3 3 3 3  1 1 1 1 1 1 1 1 1  1 1 1 1 2 1 1 1 1  1 1 1 1 1 1 1 1 1", 1, 2,
                                         simplify);
  }
}

// A top level of 0 is refused after "Reading" is printed but before the table is opened for
// writing, so a table from an earlier run keeps its content.
TEST_F(IntervalTaskTest, ReadBackNeedsATopLevelAndTouchesNoFile) {
  writeFile(prefix() + "intervalTable.txt", "kept");
  LevelFiltration<2> engine(prefix());
  std::string thrown;
  EXPECT_EQ(consoleOf([&] { thrown = thrownBy([&] { engine.computeIntervals(1, 0, true); }); }), "Reading\n");
  EXPECT_EQ(thrown, "cstring:Use topLevel to provide top level!");
  EXPECT_EQ(result("intervalTable.txt"), "kept");
}

// The matrices are read before the Betti numbers: with neither file present imatrices.txt is
// named, and with the matrices in place betti.txt is.
TEST_F(IntervalTaskTest, MissingStoredFilesFailByName) {
  LevelFiltration<2> engine(prefix());
  EXPECT_EQ(thrownBy([&] { consoleOf([&] { engine.computeIntervals(1, 2, true); }); }),
            "string:File " + prefix() + "imatrices.txt cannot be opened for reading");
  EXPECT_FALSE(fileExists(prefix() + "intervalTable.txt"));
  writeFile(prefix() + "imatrices.txt", "{{1}}\n{}\n");
  LevelFiltration<2> withoutBetti(prefix());
  EXPECT_EQ(thrownBy([&] { consoleOf([&] { withoutBetti.computeIntervals(1, 2, true); }); }),
            "string:File " + prefix() + "betti.txt cannot be opened for reading");
}

TEST_F(IntervalTaskTest, AFailedReadLeavesNoStoreBehind) {
  // The first call finds no Betti file; once the files exist, the same engine reads them.
  writeFile(prefix() + "imatrices.txt", "{{1}}\n{}\n");
  LevelFiltration<2> engine(prefix());
  EXPECT_NE(thrownBy([&] { consoleOf([&] { engine.computeIntervals(1, 2, true); }); }), "");
  // A store left half filled here would be taken as ready by the next call, which would then not
  // read the files.
  EXPECT_TRUE(engine.m_inclusionMatrices.empty());
  // Each line is a level and each column a grade: level 1 has one component and one loop, level 2
  // only the component. That is why the loop ends at level 1.
  writeFile(prefix() + "betti.txt", "1 1 \n1 0 \n");
  EXPECT_EQ(thrownBy([&] { consoleOf([&] { engine.computeIntervals(1, 2, true); }); }), "");
  EXPECT_EQ(result("intervals.grade0.txt"), "1 2\n");
  EXPECT_EQ(result("intervals.grade1.txt"), "1 1\n");
}

TEST_F(IntervalTaskTest, UnwritableResultFilesFailByName) {
  const std::string missingDir = m_dir + "absent/run.";
  LevelFiltration<2> engine(missingDir);
  std::string thrown;
  consoleOf([&] {
    engine.readLevelFile(levelFile("2 3 3  1 1 1  1 2 1  1 1 1"));
    thrown = thrownBy([&] { engine.computeInclusions(1, 2, true, false); });
  });
  ASSERT_NE(thrown, "");  // the Betti file cannot be written either
  // A store put in by hand takes computeIntervals past the reading, so the failure comes from
  // opening the table. The range 1 to 1 has no step between levels and so needs no matrix.
  engine.m_inclusionMatrices = CRef<LevelFiltration<2>::MatrixStore>(new LevelFiltration<2>::MatrixStore(2));
  EXPECT_EQ(thrownBy([&] { consoleOf([&] { engine.computeIntervals(1, 1, true); }); }),
            "string:File " + missingDir + "intervalTable.txt cannot be opened for writing");
}

TEST_F(IntervalTaskTest, IntervalArithmeticFollowsTheCoefficients) {
  // A component mapped to twice a component: over the integers the class lives on, mod 2
  // it dies and a new one is born.
  if constexpr (!std::is_same_v<Coefficients::Scalar, int>) {
    GTEST_SKIP() << "the Z2 matrix reader holds no entry 2";
  } else {
    writeFile(prefix() + "imatrices.txt", "{{2}}\n{}\n");
    writeFile(prefix() + "betti.txt", "1 0 \n1 0 \n");
    LevelFiltration<2> engine(prefix());
    consoleOf([&] { engine.computeIntervals(1, 2, false); });
    // Scalar decides whether the file's 2 can be read, but PersistenceScalar decides its rank: 1
    // over the integers, 0 mod 2. The expected text therefore depends on the second type.
    const bool overIntegers = std::is_same_v<Coefficients::PersistenceScalar, int>;
    EXPECT_EQ(result("intervals.grade0.txt"), overIntegers ? "1 2\n" : "1 1\n2 2\n");
  }
}

TEST_F(IntervalTaskTest, IntegerOverflowNamesTheGradeAndTheMatricesFile) {
  if constexpr (!std::is_same_v<Coefficients::PersistenceScalar, int>) {
    GTEST_SKIP() << "Z2 arithmetic cannot overflow";
  } else {
    // The sweep of grade 1 meets the values (INT_MAX^3, 1), beyond 64 bits, and the composed
    // ranks a basis change to (INT_MAX^2, INT_MAX), beyond the int range.
    const std::string big = "{\n{2147483647,0},\n{0,1}\n}\n";
    writeFile(prefix() + "imatrices.txt",
              "{{1}}\n{\n{1},\n{1}\n}\n{{1}}\n" + big + "{{1}}\n" + big + "{{1}}\n" + big + "{{1}}\n{{1,1}}\n");
    writeFile(prefix() + "betti.txt", "1 1 \n1 2 \n1 2 \n1 2 \n1 2 \n1 1 \n");
    LevelFiltration<2> engine(prefix());
    const std::string range = " of grade 1 exceeds the integer range -2147483647 to 2147483647";
    EXPECT_EQ(thrownBy([&] { consoleOf([&] { engine.computeIntervals(1, 6, false); }); }),
              "string:File " + prefix() + "imatrices.txt holds matrices whose interval search" + range);
    EXPECT_EQ(result("intervals.grade0.txt"), "1 6\n");  // written before grade 1 failed
    // Matrices held by the engine (those of an inclusion task) have no file to name. The
    // search released those it took, so they are read again.
    LevelFiltration<2> reader(prefix());
    reader.readInclusionMatrices(1, 6);
    LevelFiltration<2> computed(prefix());
    computed.m_inclusionMatrices = reader.m_inclusionMatrices;
    EXPECT_EQ(thrownBy([&] { consoleOf([&] { computed.computeIntervals(1, 6, false); }); }),
              "string:The interval search" + range);
  }
}

}  // namespace
