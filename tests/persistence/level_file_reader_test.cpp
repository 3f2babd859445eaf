/*
 * Checks how an engine reads a level file: the dimension, one size per direction, then one level
 * per cell, all separated by blanks. Each test writes such a text, calls readLevelFile and looks
 * at the thrown value, the console lines, the returned lowest level or the stored sizes and
 * levels. The order of steps matters to several tests: dimension and size limits are checked
 * before the box line is printed, the levels are read after it, and the range line comes last,
 * followed by a note if level 0 was replaced.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "persistence/level_filtration.h"

namespace {

using engine_test::consoleOf;
using engine_test::EngineTest;
using engine_test::thrownBy;

// Adds nothing to EngineTest; it only gives these tests their own suite name.
class LevelFileReaderTest : public EngineTest {};

// Each token is followed by a blank, so the result can be appended to a header and read as
// separate values.
std::string repeated(const std::string& token, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += token + " ";
  return text;
}

TEST_F(LevelFileReaderTest, ReportsEveryFailureWithItsText) {
  // The file name is known only at run time, so '@' stands for it in the expected text. The label
  // before the colon tells the type thrown, such as int for a dimension that differs from the
  // engine's.
  struct Case {
    int dim;
    std::string text;
    std::string thrown;
  };
  const std::string fileLine = " is empty, inaccessible or does not exist! ";
  // Some rows differ in one detail only. A dimension that is not a number is reported like an
  // empty file, while a bad size or level gets the non-integer text. A level too large for an int,
  // 99999999999, is reported as exceeding the maximum. The short file is tried with and without a
  // final line end, since both must count as premature.
  const std::vector<Case> cases = {
      {2, "", "string:File @" + fileLine},
      {2, "  \n", "string:File @" + fileLine},
      {2, "two 2 2", "string:File @" + fileLine},
      {2, "3 2 2 2 1 1 1 1 1 1 1 1", "int:3"},
      {3, "2 2 2 1 1 1 1", "int:2"},
      {2, "4 1 1 1 1", "int:4"},
      {2, "2 16001 1", "string:The maximum allowed size in one direction for 2D set is 16000"},
      {2, "2 1 16001", "string:The maximum allowed size in one direction for 2D set is 16000"},
      {3, "3 2 501 2", "string:The maximum allowed size in one direction for 3D set is 500"},
      // One layer does not lift the 3-D limit: the cell codes hold about 500 per side.
      {3, "3 1000 1 1", "string:The maximum allowed size in one direction for 3D set is 500"},
      {2, "2 2", "string:Premature end of file encountered\n"},
      {2, "2 2 2 1 1 1", "string:Premature end of file encountered\n"},
      {2, "2 2 2 1 1 1\n", "string:Premature end of file encountered\n"},
      {2, "2 2 2 1 1001 1 1", "string:Maximum number of 1000 levels exceeded\n"},
      {2, "2 2 2 1 99999999999 1 1", "string:Maximum number of 1000 levels exceeded\n"},
      {2, "2 2 2 1 -1 1 1", "cstring:Level value must be at least zero\n"},
      {2, "2 2 x 1 1 1 1", "string:Non-integer value found in level file @\n"},
      {2, "2 2 2 1 1 a 1", "string:Non-integer value found in level file @\n"},
      {2, "2 2 2 1 1 - 1", "string:Non-integer value found in level file @\n"},
      {2, "2 2 2 1 1 1.5 1", "string:Non-integer value found in level file @\n"},
      {2, "2 0 2", "string:Box size must be positive, found 0\n"},
      {3, "3 2 -3 2", "string:Box size must be positive, found -3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string name = levelFile(c.text);
    std::string expected = c.thrown;
    const auto at = expected.find('@');
    // Only the first '@' is replaced, which is enough as no expected text holds more than one.
    if (at != std::string::npos) expected.replace(at, 1, name);
    std::string thrown;
    // The dimension is a template argument, so the value in the table has to choose between two
    // engine types.
    if (c.dim == 2) {
      LevelFiltration<2> engine(prefix());
      thrown = thrownBy([&] { engine.readLevelFile(name); });
    } else {
      LevelFiltration<3> engine(prefix());
      thrown = thrownBy([&] { engine.readLevelFile(name); });
    }
    EXPECT_EQ(thrown, expected);
  }
}

TEST_F(LevelFileReaderTest, MissingFileIsReportedByName) {
  LevelFiltration<2> engine(prefix());
  const std::string name = path("absent.txt");
  EXPECT_EQ(thrownBy([&] { engine.readLevelFile(name); }),
            "string:File " + name + " is empty, inaccessible or does not exist! ");
}

// The dimension is compared before anything is printed, so a caller can catch the int and try the
// other engine without a stray line on the console.
TEST_F(LevelFileReaderTest, OtherDimensionWritesNothing) {
  LevelFiltration<2> engine(prefix());
  const std::string name = levelFile("3 1 1 1 5");
  std::string thrown;
  EXPECT_EQ(consoleOf([&] { thrown = thrownBy([&] { engine.readLevelFile(name); }); }), "");
  EXPECT_EQ(thrown, "int:3");
}

// The thrown text is checked in the table of failures; here only the empty console counts.
TEST_F(LevelFileReaderTest, SizeCheckComesBeforeTheBoxLine) {
  LevelFiltration<2> engine(prefix());
  const std::string name = levelFile("2 16001 1");
  EXPECT_EQ(consoleOf([&] { thrownBy([&] { engine.readLevelFile(name); }); }), "");
}

// The sizes 2 and 1 are valid, so the box line is already out when level 1001 is met, but the
// range line is not.
TEST_F(LevelFileReaderTest, LevelsAboveTheMaximumFailAfterTheBoxLine) {
  LevelFiltration<2> engine(prefix());
  const std::string name = levelFile("2 2 1 1001 1");
  EXPECT_EQ(consoleOf([&] { thrownBy([&] { engine.readLevelFile(name); }); }), " Enclosing box is 2x1\n");
}

// A 2-D image gets a third size of 1. Levels are stored in file order, and the lowest level is
// returned while the highest stays in m_topLevel.
TEST_F(LevelFileReaderTest, ReadsLevelsAndReportsThem) {
  LevelFiltration<2> engine(prefix());
  const std::string name = levelFile("2 3 2\n4 2 9\n5 3 6");  // no final line end
  int lowest = 0;
  EXPECT_EQ(consoleOf([&] { lowest = engine.readLevelFile(name); }),
            " Enclosing box is 3x2\nFound levels from 2 to 9\n");
  EXPECT_EQ(lowest, 2);
  EXPECT_EQ(engine.m_topLevel, 9);
  EXPECT_EQ(engine.m_sizes[0], 3);
  EXPECT_EQ(engine.m_sizes[1], 2);
  EXPECT_EQ(engine.m_sizes[2], 1);
  const std::vector<int> expected = {4, 2, 9, 5, 3, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(engine.m_levels[i], expected[static_cast<std::size_t>(i)]);
}

// The last number of each line is directly followed by a carriage return, which must end the
// number and not make it a non-integer.
TEST_F(LevelFileReaderTest, CrlfLineEndsAreBlanks) {
  LevelFiltration<2> engine(prefix());
  const std::string name = levelFile("2 3 2\r\n4 2 9\r\n5 3 6\r\n");
  EXPECT_EQ(consoleOf([&] { engine.readLevelFile(name); }), " Enclosing box is 3x2\nFound levels from 2 to 9\n");
  EXPECT_EQ(engine.m_topLevel, 9);
  const std::vector<int> expected = {4, 2, 9, 5, 3, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(engine.m_levels[i], expected[static_cast<std::size_t>(i)]);
}

// Zeros are left out of the range, so it reads 3 to 7, and they become 7 + 1 = 8, which is then
// the top level. Reading stops after 2 * 1 * 2 = 4 levels; otherwise the words behind them would
// fail as non-integers.
TEST_F(LevelFileReaderTest, LevelZeroBecomesTheLevelAboveTheHighest) {
  LevelFiltration<3> engine(prefix());
  const std::string name = levelFile("3 2 1 2  0 7  3 0 trailing tokens are not read");
  int lowest = 0;
  EXPECT_EQ(consoleOf([&] { lowest = engine.readLevelFile(name); }),
            " Enclosing box is 2x1x2\nFound levels from 3 to 7\nLevel 0 will be changed to level 8\n");
  EXPECT_EQ(lowest, 3);
  EXPECT_EQ(engine.m_topLevel, 8);
  const std::vector<int> expected = {8, 7, 3, 8};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(engine.m_levels[i], expected[static_cast<std::size_t>(i)]);
}

// No positive level sets the range, so the line shows 1000 and 1. The zeros become 1 + 1 = 2, and
// that is also returned as lowest, not the 1000 of the range line.
TEST_F(LevelFileReaderTest, FileOfZerosOnlyHasItsTopLevelAsLowest) {
  LevelFiltration<2> engine(prefix());
  const std::string name = levelFile("2 2 1 0 0");
  int lowest = 0;
  EXPECT_EQ(consoleOf([&] { lowest = engine.readLevelFile(name); }),
            " Enclosing box is 2x1\nFound levels from 1000 to 1\nLevel 0 will be changed to level 2\n");
  EXPECT_EQ(lowest, 2);
  EXPECT_EQ(engine.m_topLevel, 2);
  // One positive level keeps the usual lowest level, also at the maximum.
  LevelFiltration<2> single(prefix());
  consoleOf([&] { lowest = single.readLevelFile(levelFile("2 2 1 1000 1000")); });
  EXPECT_EQ(lowest, 1000);
  EXPECT_EQ(single.m_topLevel, 1000);
}

TEST_F(LevelFileReaderTest, SidesAtTheLimitsAreAccepted) {
  {
    LevelFiltration<2> engine(prefix());
    // The list must hold 16000 * 1 levels, as a shorter one would fail as a premature end of file.
    const std::string name = levelFile("2 16000 1 " + repeated("1", 16000));
    EXPECT_EQ(consoleOf([&] { engine.readLevelFile(name); }), " Enclosing box is 16000x1\nFound levels from 1 to 1\n");
  }
  {
    LevelFiltration<3> engine(prefix());
    const std::string name = levelFile("3 500 1 1 " + repeated("2", 500));
    // One layer: the box line leaves out the third size.
    EXPECT_EQ(consoleOf([&] { engine.readLevelFile(name); }), " Enclosing box is 500x1\nFound levels from 2 to 2\n");
  }
}

}  // namespace
