#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "algebra/coefficients.h"
#include "engine_test_support.h"
#include "persistence/betti_file.h"
#include "persistence/level_filtration.h"
#include "persistence/result_files.h"

namespace {

using engine_test::consoleOf;
using engine_test::EngineTest;
using engine_test::fileExists;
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
// Two steps of 1 x 1 matrices in both grades.
const char* const oneByOneBetti = "1 1 \n1 1 \n1 1 \n";

TEST_F(MatrixStoreTest, RestoresTheSizesOfEmptyMatricesFromTheBettiFile) {
  std::string console;
  EXPECT_EQ(readBack(twoStepMatrices, twoStepBetti, 1, 3, &console), 2);
  EXPECT_EQ(console, "Reading matrices from " + prefix() + "imatrices.txt\n" + readingLines(1, 3));
  EXPECT_EQ(sizes(0), (std::vector<std::vector<int>>{{1, 2}, {1, 1}}));
  EXPECT_EQ(sizes(1), (std::vector<std::vector<int>>{{0, 1}, {2, 0}}));
  EXPECT_EQ(m_engine->m_bettiNumbers, (std::vector<std::vector<int>>{{2, 1}, {1, 0}, {1, 2}}));
}

TEST_F(MatrixStoreTest, ReadsEveryStepOfTheStoredRange) {
  struct Case {
    std::string matrices;
    std::string betti;
    int bot, top;
  };
  const std::vector<Case> cases = {
      {fullMatrices, fullBetti, 1, 3},
      {fullMatrices, std::string(fullBetti) + "\n", 1, 3},  // a blank line is no level
      {twoStepMatrices, twoStepBetti, 1, 3},   // ending in "{}"
      {fullMatrices, fullBetti, 1, 0},          // top 0: the top of the stored run
      {fullMatrices, fullBetti, 5, 0},
      {fullMatrices, fullBetti, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrices + " " + std::to_string(c.bot) + ".." + std::to_string(c.top));
    std::string console;
    EXPECT_EQ(readBack(c.matrices, c.betti, c.bot, c.top, &console), 2);
    EXPECT_EQ(console, "Reading matrices from " + prefix() + "imatrices.txt\n" + readingLines(c.bot, c.bot + 2));
    EXPECT_EQ(sizes(0).size(), 2u);
    EXPECT_EQ(sizes(1).size(), 2u);
  }
}

TEST_F(MatrixStoreTest, FilesThatDoNotHoldTheRequestedLevelsFailByName) {
  struct Case {
    std::string matrices;
    std::string betti;
    int bot, top;
    std::string thrown;  // @B and @M stand for the Betti and the matrices file
  };
  const std::string range = " levels, not the ";
  const std::string advice = ": botLevel and topLevel must be those of the run that stored it";
  const std::string cut = ", but @B holds levels 1 to 3";
  const std::vector<Case> cases = {
      // A range of another length than the Betti file's, such as one from a lower bottom.
      {fullMatrices, fullBetti, 1, 2, "File @B holds 3" + range + "2 of levels 1 to 2" + advice},
      {fullMatrices, fullBetti, 1, 4, "File @B holds 3" + range + "4 of levels 1 to 4" + advice},
      {fullMatrices, fullBetti, 2, 3, "File @B holds 3" + range + "2 of levels 2 to 3" + advice},
      {fullMatrices, fullBetti, 4, 3, "File @B holds 3" + range + "0 of levels 4 to 3" + advice},
      {fullMatrices, "", 1, 3, "File @B holds no levels"},
      {fullMatrices, "", 1, 0, "File @B holds no levels"},
      // Matrices cut short: after a step, between two grades, inside a matrix.
      {"{{1,1}}\n{{1}}\n", fullBetti, 1, 3, "File @M ends at grade 0 of level step 2 -> 3" + cut},
      {"{{1,1}}\n{{1}}\n{{1}}\n", fullBetti, 1, 3, "File @M ends at grade 1 of level step 2 -> 3" + cut},
      {"{{1,1}}\n{{1}}\n{{1", fullBetti, 1, 3, "File @M ends at grade 0 of level step 2 -> 3" + cut},
      {"", fullBetti, 1, 3, "File @M ends at grade 0 of level step 1 -> 2" + cut},
      // Damaged numbers and rows.
      {"{{1,x}}\n{{1}}\n{{1}}\n{{1}}\n", fullBetti, 1, 3,
       "File @M holds a malformed matrix or number at grade 0 of level step 1 -> 2"},
      {"{{1,1}}\n{{1}}\n{{1}}\n{{1,}}\n", fullBetti, 1, 3,
       "File @M holds a malformed matrix or number at grade 1 of level step 2 -> 3"},
      {"{\n{1,0},\n{1}\n}\n{}\n{{1}}\n{}\n", "2 1 \n2 0 \n1 2 \n", 1, 3,
       "File @M holds a malformed matrix or number at grade 0 of level step 1 -> 2"},
      {"{{1,1}}\n{{1}}\n{{1}}\n{{1?}}\n", fullBetti, 1, 3,
       "File @M holds a malformed matrix or number at grade 1 of level step 2 -> 3"},
      {"{{1,0x1}}\n{{1}}\n{{1}}\n{{1}}\n", fullBetti, 1, 3,
       "File @M holds a malformed matrix or number at grade 0 of level step 1 -> 2"},
      // Text after an entry or a row where its ',' or '}' belongs: of the right sizes once
      // the text after the first number or row is dropped.
      {"{{0 1}}\n{{1}}\n{{1}}\n{{1}}\n", oneByOneBetti, 1, 3,
       "File @M holds a malformed matrix or number at grade 0 of level step 1 -> 2"},
      {"{{1}}\n{{1}}\n{{1}}\n{{1 x}}\n", oneByOneBetti, 1, 3,
       "File @M holds a malformed matrix or number at grade 1 of level step 2 -> 3"},
      {"{\n{1}\n{0}\n}\n{{1}}\n{{1}}\n{{1}}\n", oneByOneBetti, 1, 3,
       "File @M holds a malformed matrix or number at grade 0 of level step 1 -> 2"},
      // More steps than the Betti file has levels, or a damaged matrix after the last one.
      {std::string(fullMatrices) + "{{1}}\n{{1}}\n", fullBetti, 1, 3,
       "File @M holds more level steps than the levels 1 to 3 of @B"},
      {std::string(twoStepMatrices) + "{{1}}\n", twoStepBetti, 1, 3,
       "File @M holds more level steps than the levels 1 to 3 of @B"},
      {std::string(fullMatrices) + "{{1,y}}\n", fullBetti, 1, 3, "File @M holds a malformed matrix or number at its end"},
      // Matrices whose sizes are not those of the Betti numbers of their levels.
      {fullMatrices, "1 1 \n1 1 \n1 1 \n", 1, 3,
       "File @M holds a 1x2 matrix at grade 0 of level step 1 -> 2, but @B gives 1x1"},
      {"{}\n{{1}}\n{{1}}\n{{1}}\n", fullBetti, 1, 3,
       "File @M holds a 0x0 matrix at grade 0 of level step 1 -> 2, but @B gives 1x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrices + " / " + c.betti + " " + std::to_string(c.bot) + ".." + std::to_string(c.top));
    std::string expected = c.thrown;
    for (std::string::size_type at; (at = expected.find("@B")) != std::string::npos;)
      expected.replace(at, 2, prefix() + "betti.txt");
    for (std::string::size_type at; (at = expected.find("@M")) != std::string::npos;)
      expected.replace(at, 2, prefix() + "imatrices.txt");
    m_engine = std::make_unique<LevelFiltration<2>>(prefix());
    std::string console;
    EXPECT_EQ(thrownBy([&] { readBack(c.matrices, c.betti, c.bot, c.top, &console); }), "string:" + expected);
    // A failed read installs no store.
    EXPECT_TRUE(m_engine->m_inclusionMatrices.empty());
  }
}

// The integer interval search takes the magnitudes of entries, which the lowest int has
// not; the Z2 builds take every int mod 2.
TEST_F(MatrixStoreTest, LowestIntEntryIsRefusedOverTheIntegers) {
  std::string console;
  const std::string thrown =
      thrownBy([&] { readBack("{{1,1}}\n{{1}}\n{{-2147483648}}\n{{1}}\n", fullBetti, 1, 3, &console); });
  if (std::is_same_v<Coefficients::PersistenceScalar, int>) {
    EXPECT_EQ(thrown, "string:File " + prefix() +
                          "imatrices.txt holds the entry -2147483648 at grade 0 of level step 2 -> 3"
                          ", outside the integer range -2147483647 to 2147483647");
    EXPECT_TRUE(m_engine->m_inclusionMatrices.empty());
  } else {
    EXPECT_EQ(thrown, "");
  }
  EXPECT_EQ(readBack("{{1,1}}\n{{1}}\n{{-2147483647}}\n{{2147483647}}\n", fullBetti, 1, 3, &console), 2);
}

// A Betti number of grade k is at most the number of k-cells of the largest box a level
// file may have: sides 16000 in 2-D, 500 in 3-D.
TEST_F(MatrixStoreTest, BettiNumbersBeyondTheLargestBoxAreRefused) {
  struct Case {
    int dim;
    std::string line;
    std::string refused;  // the message after "holds the Betti number "; empty: the line is read
  };
  const std::string box2 = " of a 2-D box of sides 16000";
  const std::string box3 = " of a 3-D box of sides 500";
  const std::vector<Case> cases = {
      {2, "256032001 512032000", ""},
      {2, "-1 0", "-1 of grade 0, outside 0 to 256032001, the cells of grade 0" + box2},
      {2, "256032002 0", "256032002 of grade 0, outside 0 to 256032001, the cells of grade 0" + box2},
      {2, "0 512032001", "512032001 of grade 1, outside 0 to 512032000, the cells of grade 1" + box2},
      {2, "2000000000 0", "2000000000 of grade 0, outside 0 to 256032001, the cells of grade 0" + box2},
      {3, "125751501 376501500 375750000", ""},
      {3, "125751502 0 0", "125751502 of grade 0, outside 0 to 125751501, the cells of grade 0" + box3},
      {3, "0 376501501 0", "376501501 of grade 1, outside 0 to 376501500, the cells of grade 1" + box3},
      {3, "0 0 375750001", "375750001 of grade 2, outside 0 to 375750000, the cells of grade 2" + box3},
      {3, "0 -2147483648 0", "-2147483648 of grade 1, outside 0 to 376501500, the cells of grade 1" + box3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeFile(path("betti.txt"), std::string(c.dim == 2 ? "1 0" : "1 0 0") + "\n" + c.line + "\n");
    const std::string thrown = thrownBy([&] { readBettiFile(path("betti.txt"), c.dim); });
    EXPECT_EQ(thrown, c.refused.empty() ? "" : "string:File " + path("betti.txt") + " line 2 holds the Betti number " + c.refused);
  }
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

// The count follows the writer, whatever the shape: no rows or columns ("{}"), one row
// (no line ends inside), several rows, entries of one digit, of several, negative ones.
TEST(MatricesTextBytesTest, CountsWhatTheWriterWrites) {
  struct Case {
    int rows, cols;
    std::vector<std::vector<int>> columns;  // per column: row, value, row, value, ...
  };
  const std::vector<Case> cases = {
      {0, 0, {}},
      {0, 3, {{}, {}, {}}},
      {4, 0, {}},
      {1, 1, {{0, 1}}},
      {1, 1, {{}}},
      {1, 4, {{0, -1}, {}, {0, 12}, {}}},
      {3, 1, {{0, 1, 2, -305}}},
      {3, 4, {{0, 1}, {1, 1, 2, 1}, {}, {0, 2147483647, 2, -2147483647}}},
  };
  std::vector<InclusionMatrix> all;
  std::string allText;
  for (const Case& c : cases) {
    InclusionMatrix m(c.rows, 0);
    for (const std::vector<int>& column : c.columns) {
      std::vector<InclusionMatrix::Entry> entries;
      for (std::size_t k = 0; k < column.size(); k += 2) {
        const Coefficients::Scalar value(column[k + 1]);
        if (value != Coefficients::Scalar(0)) entries.push_back({column[k], value});
      }
      m.appendColumn(entries);
    }
    if (c.cols == 0) m = InclusionMatrix(c.rows, 0);
    std::ostringstream text;
    text << m << '\n';
    SCOPED_TRACE(text.str());
    EXPECT_EQ(matricesTextBytes({m}, 1), text.str().size());
    EXPECT_EQ(matricesTextBytes({PackedInclusionMatrix(m)}, 1), text.str().size());
    all.push_back(m);
    allText += text.str();
  }
  EXPECT_EQ(matricesTextBytes(all, static_cast<int>(all.size())), allText.size());
  EXPECT_EQ(matricesTextBytes(all, 2), 6u);  // "{}\n" twice
}

// A disk of `diskCapacity` bytes that holds nothing but the file asked about.
std::uint64_t diskCapacity = 0;
std::uint64_t bytesLeftOnTheDisk(const std::string& name) {
  const std::uint64_t size = std::filesystem::file_size(name);
  return size < diskCapacity ? diskCapacity - size : 0;
}

class FullDiskTest : public EngineTest {
 protected:
  // Reads a ring whose hole fills at level 3 into a new engine and returns what `task`
  // throws with the result files on a disk of `capacity` bytes. Its steps 1 -> 2 and
  // 2 -> 3 have the matrices "{{1}}\n{{1}}\n" (12 bytes) and "{{1}}\n{}\n" (9 bytes).
  std::string thrownOnADiskOf(std::uint64_t capacity, const std::function<void(LevelFiltration<2>&)>& task) {
    const FreeBytesQueryOverride disk(bytesLeftOnTheDisk);
    diskCapacity = capacity;
    LevelFiltration<2> engine(prefix());
    std::string thrown;
    consoleOf([&] {
      engine.readLevelFile(levelFile("2 3 3  1 1 1  1 3 1  1 1 2"));
      thrown = thrownBy([&] { task(engine); });
    });
    return thrown;
  }
};

TEST_F(FullDiskTest, MatricesThatDoNotFitAreRefusedBeforeAnyIsWritten) {
  const std::string matricesName = prefix() + "imatrices.txt";
  for (const std::uint64_t capacity : {std::uint64_t{0}, std::uint64_t{11}, std::uint64_t{20}}) {
    SCOPED_TRACE(capacity);
    const std::string thrown =
        thrownOnADiskOf(capacity, [](LevelFiltration<2>& engine) { engine.computeInclusions(1, 3, true, true); });
    // What was written before stays; the step that does not fit writes nothing.
    const bool firstFits = capacity >= 12;
    const std::string needed = firstFits ? "9" : "12";
    const std::string free = firstFits ? std::to_string(capacity - 12) : std::to_string(capacity);
    EXPECT_EQ(thrown, "string:File " + matricesName + " needs " + needed + " more bytes, but its file system has " +
                          free + " bytes free; task=all with storeMatrices=0 skips the file");
    EXPECT_EQ(result("imatrices.txt"), firstFits ? "{{1}}\n{{1}}\n" : "");
    EXPECT_EQ(result("betti.txt"), firstFits ? "1 1 \n1 1 \n" : "1 1 \n");
  }
  // Room for both steps to the byte; without the matrices file, no room is needed.
  for (const bool store : {true, false}) {
    SCOPED_TRACE(store);
    std::remove(matricesName.c_str());
    EXPECT_EQ(thrownOnADiskOf(store ? 21 : 0,
                              [&](LevelFiltration<2>& engine) { engine.computeInclusions(1, 3, true, store); }),
              "");
    EXPECT_EQ(result("betti.txt"), "1 1 \n1 1 \n1 0 \n");
    EXPECT_EQ(fileExists(matricesName), store);
    if (store) {
      EXPECT_EQ(result("imatrices.txt"), "{{1}}\n{{1}}\n{{1}}\n{}\n");
    }
  }
}

TEST_F(FullDiskTest, MatchingMatricesThatDoNotFitAreRefused) {
  // Four headers of 18 and 19 bytes and four matrices "{{1}}\n".
  const std::string whole =
      "Dimension 0 left \n{{1}}\nDimension 0 right \n{{1}}\nDimension 1 left \n{{1}}\nDimension 1 right \n{{1}}\n";
  for (const std::uint64_t capacity : {whole.size() - 1, whole.size()}) {
    SCOPED_TRACE(capacity);
    const std::string thrown = thrownOnADiskOf(capacity, [](LevelFiltration<2>& engine) {
      engine.computeInclusions(1, 3, true, false);
      engine.computeMatching(engine.m_finalHomology);
    });
    const bool fits = capacity == whole.size();
    EXPECT_EQ(thrown, fits ? "" : "string:File " + prefix() + "matchingMatrices.txt needs " +
                                      std::to_string(whole.size()) + " more bytes, but its file system has " +
                                      std::to_string(capacity) + " bytes free");
    EXPECT_EQ(result("matchingMatrices.txt"), fits ? whole : "");
  }
}

TEST_F(FullDiskTest, FileSystemOfARegularFileOrNoBound) {
  writeFile(path("file"), "");
  EXPECT_GT(freeBytesBeside(path("file")), 0u);
  EXPECT_LT(freeBytesBeside(path("file")), UINT64_MAX);
  EXPECT_EQ(freeBytesBeside(path("absent")), UINT64_MAX);
  EXPECT_EQ(freeBytesBeside("/dev/null"), UINT64_MAX);
}

}  // namespace
