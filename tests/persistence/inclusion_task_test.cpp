#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "persistence/inclusion_steps.h"
#include "persistence/level_filtration.h"

namespace {

using engine_test::consoleOf;
using engine_test::EngineTest;
using engine_test::fileExists;
using engine_test::readFile;
using engine_test::thrownBy;
using engine_test::writeFile;

// A square ring at level 1 whose hole fills at level 2 (a two-level file).
const char* const ringFile = "2 3 3  1 1 1  1 2 1  1 1 1";
// The ring misses a corner at level 1 (still a loop through the corner's vertex), is
// whole at level 2 and filled at level 3.
const char* const threeLevelRingFile = "2 3 3  1 1 1  1 3 1  1 1 2";
// A hollow cube whose cavity fills at level 2.
const char* const cavityFile = "3 3 3 3  1 1 1 1 1 1 1 1 1  1 1 1 1 2 1 1 1 1  1 1 1 1 1 1 1 1 1";

class InclusionTaskTest : public EngineTest {
 protected:
  // Captures the console output of reading and drops it, so it never enters the text in which a
  // test counts lines.
  template <int dim>
  void read(LevelFiltration<dim>& engine, const char* text) {
    consoleOf([&] { engine.readLevelFile(levelFile(text)); });
  }
  // Returns the console text of the run. An exception passes through after std::cout is restored,
  // which lets thrownBy be used around this call.
  template <int dim>
  std::string inclusions(LevelFiltration<dim>& engine, int bot, int top, bool shave = true, bool store = true) {
    return consoleOf([&] { engine.computeInclusions(bot, top, shave, store); });
  }
};

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(InclusionTaskTest, WritesBettiNumbersAndMatricesPerLevel) {
  // Shaving makes the sets smaller but must not change any number or matrix checked here.
  for (const bool shave : {true, false}) {
    SCOPED_TRACE(shave);
    LevelFiltration<2> engine(prefix());
    read(engine, threeLevelRingFile);
    const std::string console = inclusions(engine, 1, 3, shave);
    EXPECT_EQ(result("betti.txt"), "1 1 \n1 1 \n1 0 \n");
    // Steps 1 -> 2 and 2 -> 3, grades 0 and 1 within a step; the filled ring has no loop.
    EXPECT_EQ(result("imatrices.txt"), "{{1}}\n{{1}}\n{{1}}\n{}\n");
    // The store is indexed by grade and then by step, while the file lists the grades within each
    // step. Entry [1][1] maps the loop of level 2 into level 3, which has none: no rows and one
    // column.
    const auto& store = engine.m_inclusionMatrices();
    ASSERT_EQ(store.size(), 2u);
    ASSERT_EQ(store[1].size(), 2u);
    EXPECT_EQ(store[1][1].numberOfRows(), 0);
    EXPECT_EQ(store[1][1].numberOfColumns(), 1);
    // Betti numbers are indexed by distance from the bottom level, so entry 2 is level 3.
    EXPECT_EQ(engine.m_bettiNumbers[2], (std::vector<int>{1, 0}));
    EXPECT_EQ(countOf(console, " === 1 -> 2 === \n"), 1);
    EXPECT_EQ(countOf(console, " === 2 -> 3 === \n"), 1);
    // Levels 1 and 2 have a loop and the filled level 3 does not.
    EXPECT_EQ(countOf(console, "  Betti[1] is 1\n"), 2);
    EXPECT_EQ(countOf(console, "Shaving reduced the set to "), shave ? 3 : 0);
    EXPECT_EQ(countOf(console, " Total computation time of homology inclusion matrices is "), 1);
  }
}

// The pipeline runs a link again after it ran out of memory, dropping the steps above it
// that computed, even one whose link (the next level's matrices from this level's
// generators) was done: that link runs again after it, and the generators it reads are
// still there. The ring of threeLevelRingFile, level 3 a copy of level 2, so that step 1 is
// not the level below the top.
TEST_F(InclusionTaskTest, ALinkRunAgainBelowADroppedLinkLeavesItTheGenerators) {
  const auto run = [&](bool again) {
    LevelFiltration<2> engine(prefix());
    read(engine, "2 3 3  1 1 1  1 4 1  1 1 2");
    engine.m_inclusionMatrices = CRef<LevelFiltration<2>::MatrixStore>(new LevelFiltration<2>::MatrixStore(2));
    InclusionSteps<2> steps(engine, 1, 4, true, true);
    consoleOf([&] {
      for (int s = 0; s < 4; ++s) steps.prepare(s);
      for (int s = 0; s < 4; ++s) {
        steps.compute(s);
        steps.restore(s);
      }
      if (again) {
        // link(1) failed before it changed anything; step 2 is dropped and made again.
        steps.link(2);
        steps.drop(2);
        steps.link(1);
        steps.compute(2);
        steps.restore(2);
      } else {
        steps.link(1);
      }
      steps.link(2);
      steps.link(3);
      for (int s = 0; s < 4; ++s) steps.finish(s, ElapsedTime{0, 0});
      steps.closeResultFiles();
    });
    return result("betti.txt") + result("imatrices.txt");
  };
  const std::string inOrder = run(false);
  EXPECT_EQ(inOrder, "1 1 \n1 1 \n1 1 \n1 0 \n{{1}}\n{{1}}\n{{1}}\n{{1}}\n{{1}}\n{}\n");
  EXPECT_EQ(run(true), inOrder);
}

// The matrices into a level are made by whichever of its compute and the restore below
// finds the other level ready: the level below restored and this one reduced. In any order
// of the steps, each restoring right after its compute or all restoring after every
// compute, each level's matrices read the generators below before they go, and the
// results are those of the steps in level order (a generator read after it went is
// caught by the sanitizer build). Four levels of rings with a loop at levels 1 to 3.
TEST_F(InclusionTaskTest, MatricesComeFromWhicheverPhaseFindsBothLevelsReady) {
  const auto run = [&](const std::vector<int>& order, bool restoreLast) {
    LevelFiltration<2> engine(prefix());
    read(engine, "2 3 3  1 1 1  1 4 1  1 1 2");
    engine.m_inclusionMatrices = CRef<LevelFiltration<2>::MatrixStore>(new LevelFiltration<2>::MatrixStore(2));
    InclusionSteps<2> steps(engine, 1, 4, true, true);
    const std::string console = consoleOf([&] {
      for (int s = 0; s < 4; ++s) steps.prepare(s);
      for (const int s : order) {
        steps.compute(s);
        if (!restoreLast) steps.restore(s);
      }
      if (restoreLast)
        for (const int s : order) steps.restore(s);
      for (int s = 1; s < 4; ++s) steps.link(s);
      for (int s = 0; s < 4; ++s) steps.finish(s, ElapsedTime{0, 0});
      steps.closeResultFiles();
    });
    EXPECT_EQ(countOf(console, "Construction of matrices took "), 3);
    return result("betti.txt") + result("imatrices.txt");
  };
  const std::string inOrder = run({0, 1, 2, 3}, false);
  EXPECT_EQ(inOrder, "1 1 \n1 1 \n1 1 \n1 0 \n{{1}}\n{{1}}\n{{1}}\n{{1}}\n{{1}}\n{}\n");
  for (const bool restoreLast : {false, true}) {
    for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}}) {
      SCOPED_TRACE(::testing::PrintToString(order) + (restoreLast ? " restoring last" : ""));
      EXPECT_EQ(run(order, restoreLast), inOrder);
    }
  }
}

TEST_F(InclusionTaskTest, ThreeDimensionalRunsWriteThreeGrades) {
  LevelFiltration<3> engine(prefix());
  read(engine, cavityFile);
  inclusions(engine, 1, 2);
  EXPECT_EQ(result("betti.txt"), "1 0 1 \n1 0 0 \n");
  // The single step writes three grades. Grade 1 is zero on both sides and grade 2 loses its
  // cavity, so both are written as {}.
  EXPECT_EQ(result("imatrices.txt"), "{{1}}\n{}\n{}\n");
}

TEST_F(InclusionTaskTest, RegistersTheUnshavedSetBelowTheTopLevel) {
  LevelFiltration<2> engine(prefix());
  read(engine, threeLevelRingFile);
  const std::string console = inclusions(engine, 1, 3);
  // At level 2 the ring has all nine squares but the centre, and the count stays 8 even though the
  // run shaves.
  EXPECT_EQ(countOf(console, "Registered 8 cardinality\n"), 1);
  EXPECT_EQ(engine.m_registeredSet().cardinality(), 8);
  ASSERT_FALSE(engine.m_finalHomology.empty());
  EXPECT_EQ(engine.m_finalHomology().bettiNumber(1), 1);
}

TEST_F(InclusionTaskTest, RegistersABottomLevelJustBelowTheTop) {
  // Every two-level file starts at m_topLevel - 1; the loop never builds that level.
  LevelFiltration<2> engine(prefix());
  read(engine, ringFile);
  const std::string console = inclusions(engine, 1, 2);
  EXPECT_EQ(countOf(console, "Registered 8 cardinality\n"), 1);
  // Level 1 is both the bottom and the one below the top, so it has to be registered before the
  // first step is announced.
  EXPECT_LT(console.find("Registered"), console.find(" === 1 -> 2 === "));
  EXPECT_EQ(engine.m_registeredSet().cardinality(), 8);
  EXPECT_FALSE(engine.m_finalHomology.empty());
}

TEST_F(InclusionTaskTest, LevelsBelowTheTopLeaveTheFinalFieldsAlone) {
  LevelFiltration<2> engine(prefix());
  read(engine, threeLevelRingFile);
  inclusions(engine, 1, 2);  // builds level 2 = m_topLevel - 1, never steps from it
  // Reaching the level below the top fills the registered set; the final homology also needs the
  // step that starts from it.
  EXPECT_FALSE(engine.m_registeredSet.empty());
  EXPECT_TRUE(engine.m_finalHomology.empty());
  LevelFiltration<2> lower(prefix());
  read(lower, threeLevelRingFile);
  inclusions(lower, 1, 1);
  // A run that ends two levels below the top fills neither field.
  EXPECT_TRUE(lower.m_registeredSet.empty());
  EXPECT_TRUE(lower.m_finalHomology.empty());
}

TEST_F(InclusionTaskTest, OneLevelRunWritesOneBettiLineAndNoMatrix) {
  LevelFiltration<2> engine(prefix());
  read(engine, threeLevelRingFile);
  const std::string console = inclusions(engine, 2, 2);
  EXPECT_EQ(result("betti.txt"), "1 1 \n");
  EXPECT_EQ(result("imatrices.txt"), "");
  // The store has one list per grade even when there is no step; the lists are just empty.
  EXPECT_EQ(engine.m_inclusionMatrices().size(), 2u);
  EXPECT_TRUE(engine.m_inclusionMatrices()[0].empty());
  EXPECT_EQ(console.find(" === "), std::string::npos);
}

TEST_F(InclusionTaskTest, MatricesFileIsLeftAloneWithoutStoreMatrices) {
  writeFile(prefix() + "imatrices.txt", "kept");
  LevelFiltration<2> engine(prefix());
  read(engine, ringFile);
  inclusions(engine, 1, 2, true, false);
  // Without storing, the file must not even be opened, since opening it for writing would erase
  // the old text. The matrix of the one step is still kept in memory.
  EXPECT_EQ(result("imatrices.txt"), "kept");
  EXPECT_EQ(engine.m_inclusionMatrices()[0].size(), 1u);
}

TEST_F(InclusionTaskTest, BettiTableGrowsBeyondAThousandLevels) {
  // Levels 1, 1000 and 0 (which becomes 1001): 1001 levels in one run.
  LevelFiltration<2> engine(prefix());
  read(engine, "2 3 1 1 1000 0");
  ASSERT_EQ(engine.m_topLevel, 1001);
  inclusions(engine, 1, 1001, true, false);
  ASSERT_GE(engine.m_bettiNumbers.size(), 1001u);
  // With bottom level 1, index 1000 is level 1001, where the three squares form one solid strip.
  EXPECT_EQ(engine.m_bettiNumbers[1000], (std::vector<int>{1, 0}));
  const std::string betti = result("betti.txt");
  // Levels that add no square still get their own line.
  EXPECT_EQ(countOf(betti, "\n"), 1001);
}

TEST_F(InclusionTaskTest, UnwritableResultFilesFailByName) {
  const std::string missingDir = m_dir + "absent/run.";
  for (const bool store : {true, false}) {
    LevelFiltration<2> engine(missingDir);
    read(engine, ringFile);
    // With storing on, the error names the matrices file, so that one is opened before the Betti
    // file.
    const std::string file = missingDir + (store ? "imatrices.txt" : "betti.txt");
    EXPECT_EQ(thrownBy([&] { inclusions(engine, 1, 2, true, store); }),
              "string:File " + file + " cannot be opened for writing");
  }
}

TEST_F(InclusionTaskTest, EmptyBottomLevelFailsBeforeTheFilesAreOpened) {
  writeFile(prefix() + "betti.txt", "kept");
  LevelFiltration<2> engine(prefix());
  // The lowest level present is 5, so a run starting at level 1 finds no square there.
  read(engine, "2 2 1 5 6");
  EXPECT_EQ(thrownBy([&] { inclusions(engine, 1, 6); }), "string:Empty set found on level 1");
  // The old text survives only if the check for an empty set comes before the file is opened.
  EXPECT_EQ(result("betti.txt"), "kept");
}

}  // namespace
