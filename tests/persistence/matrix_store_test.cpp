#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "persistence/betti_file.h"
#include "persistence/level_filtration.h"

namespace {

using engine_test::consoleOf;
using engine_test::EngineTest;
using engine_test::thrownBy;
using engine_test::writeFile;

class MatrixStoreTest : public EngineTest {
 protected:
  // Stores the two files of a 2-D run and reads them back for bot..top.
  int readBack(const std::string& matrices, const std::string& betti, int bot, int top, std::string* console) {
    writeFile(prefix() + "imatrices.txt", matrices);
    writeFile(prefix() + "betti.txt", betti);
    int steps = -1;
    *console = consoleOf([&] { steps = m_engine->readInclusionMatrices(bot, top); });
    return steps;
  }
  std::vector<std::vector<int>> sizes(int grade) {
    std::vector<std::vector<int>> result;
    for (const auto& m : m_engine->m_inclusionMatrices()[static_cast<std::size_t>(grade)])
      result.push_back({m.numberOfRows(), m.numberOfColumns()});
    return result;
  }

  void SetUp() override {
    EngineTest::SetUp();
    m_engine = std::make_unique<LevelFiltration<2>>(prefix());
  }

  std::unique_ptr<LevelFiltration<2>> m_engine;
};

std::string readingLines(int from, int to) {
  std::string text;
  for (int level = from; level <= to; ++level) text += "Reading level " + std::to_string(level) + "\n";
  return text;
}

// Two steps of a 2-D run: level 1 has 2 and 1 generators, level 2 has 1 and 0, level 3
// has 1 and 2; both grade-1 matrices (0 x 1 and 2 x 0) are stored as "{}".
const char* const twoStepMatrices = "{{1,1}}\n{}\n{{1}}\n{}\n";
const char* const twoStepBetti = "2 1 \n1 0 \n1 2 \n";
// Two steps whose last matrix has rows and columns.
const char* const fullMatrices = "{{1,1}}\n{{1}}\n{{1}}\n{{1}}\n";
const char* const fullBetti = "2 1 \n1 1 \n1 1 \n";

TEST_F(MatrixStoreTest, RestoresTheSizesOfEmptyMatricesFromTheBettiFile) {
  std::string console;
  EXPECT_EQ(readBack(twoStepMatrices, twoStepBetti, 1, 3, &console), 2);
  EXPECT_EQ(console, "Reading matrices from " + prefix() + "imatrices.txt\n" + readingLines(1, 3));
  EXPECT_EQ(sizes(0), (std::vector<std::vector<int>>{{1, 2}, {1, 1}}));
  EXPECT_EQ(sizes(1), (std::vector<std::vector<int>>{{0, 1}, {2, 0}}));
  EXPECT_EQ(m_engine->m_bettiNumbers, (std::vector<std::vector<int>>{{2, 1}, {1, 0}, {1, 2}}));
}

TEST_F(MatrixStoreTest, ReadsAsManyStepsAsAskedOrHeld) {
  struct Case {
    std::string matrices;
    std::string betti;
    int bot, top;
    int steps;
    std::string reading;
  };
  const std::vector<Case> cases = {
      {fullMatrices, fullBetti, 1, 2, 1, readingLines(1, 2)},  // more steps held than asked
      {fullMatrices, fullBetti, 1, 3, 2, readingLines(1, 2)},  // the end is met after the last step
      {fullMatrices, fullBetti, 1, 9, 2, readingLines(1, 2)},  // fewer held than asked
      {fullMatrices, fullBetti, 3, 3, 0, readingLines(3, 3)},
      {fullMatrices, fullBetti, 4, 3, 0, ""},
      // Ending in "{}": the end of the file is only met by the next level's first read.
      {twoStepMatrices, twoStepBetti, 1, 3, 2, readingLines(1, 3)},
      {twoStepMatrices, twoStepBetti, 1, 9, 2, readingLines(1, 3)},
      // Cut inside a matrix: the complete steps stay.
      {"{{1,1}}\n{{1}}\n{{1", fullBetti, 1, 3, 1, readingLines(1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrices + " " + std::to_string(c.bot) + ".." + std::to_string(c.top));
    std::string console;
    EXPECT_EQ(readBack(c.matrices, c.betti, c.bot, c.top, &console), c.steps);
    EXPECT_EQ(console, "Reading matrices from " + prefix() + "imatrices.txt\n" + c.reading);
    EXPECT_EQ(m_engine->m_inclusionMatrices().size(), 2u);
  }
}

TEST_F(MatrixStoreTest, BettiFileMustCoverTheEmptyMatrices) {
  std::string console;
  EXPECT_EQ(thrownBy([&] { readBack(twoStepMatrices, "2 1 \n", 1, 3, &console); }),
            "string:File " + prefix() + "betti.txt holds fewer levels than the matrices of " + prefix() +
                "imatrices.txt");
}

TEST_F(MatrixStoreTest, DamagedBettiLinesAreReported) {
  for (const std::string& betti : {std::string("2 1 \n1 \n"), std::string("2 1 \nx 0\n"), std::string("2 1 0\n")}) {
    SCOPED_TRACE(betti);
    writeFile(path("betti.txt"), betti);
    const std::string thrown = thrownBy([&] { readBettiFile(path("betti.txt"), 2); });
    EXPECT_EQ(thrown.rfind("string:File " + path("betti.txt") + " line ", 0), 0u) << thrown;
  }
  writeFile(path("betti.txt"), "2 1 \n1 0 \n");
  EXPECT_EQ(readBettiFile(path("betti.txt"), 2), (std::vector<std::vector<int>>{{2, 1}, {1, 0}}));
}

}  // namespace
