/*
 * Checks how a sub-box given as fractions and a level together cut a level image down to a cubical
 * set. The SubBoxRangeTest cases compare the cell ranges of subBoxRange with hand-computed corners
 * and see that fractions outside 0 to 1 are refused. The SublevelSetTest cases read a small level
 * file into a LevelFiltration, build sets from it and compare cells, widths, printed summaries and
 * thrown texts with what the levels imply. The corner settings are globals shared by the whole
 * process, so a test has to set them before the call that should see them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "persistence/level_filtration.h"
#include "persistence/sub_box.h"

namespace {

using engine_test::consoleOf;
using engine_test::EngineTest;
using engine_test::thrownBy;

class SublevelSetTest : public EngineTest {};

// A corner is size * fraction + 0.5 cut to an integer, so an exact half goes up: 5 * 0.5f + 0.5 =
// 3 and 1 * 0.5f + 0.5 = 1. At 16000 cells the error of 0.1f and 0.9f is still far below half a
// cell, which gives 1600 and 14400.
TEST(SubBoxRangeTest, CornersAreRoundedFromSinglePrecision) {
  struct Case {
    int size;
    float lower;
    float upper;
    int lo;
    int hi;
  };
  // 0.45f is slightly below 0.45: 10 * 0.45f + 0.5 stays below 5.
  const std::vector<Case> cases = {
      {10, 0.45f, 1.0f, 4, 10}, {5, 0.5f, 1.0f, 3, 5}, {10, 0.0f, 0.25f, 0, 3},
      {7, 0.0f, 0.0f, 0, 0},    {1, 0.5f, 0.5f, 1, 1}, {16000, 0.1f, 0.9f, 1600, 14400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    bx = by = bz = c.lower;
    cx = cy = cz = c.upper;
    const int sizes[3] = {c.size, c.size, c.size};
    const SubBoxRange range = subBoxRange(sizes, 3);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(range.lo[axis], c.lo);
      EXPECT_EQ(range.hi[axis], c.hi);
    }
  }
  // There is no fixture here, so the globals are put back to the whole box by hand for the tests
  // that run later in the same process.
  bx = by = bz = 0.0f;
  cx = cy = cz = 1.0f;
}

// Tries z fractions that would give an empty or reversed range, such as lower 1 with upper 0; with
// dimension 2 the z range must stay the single layer 0 to 1 and leave x and y whole.
TEST(SubBoxRangeTest, TheZCornersDoNotApplyToATwoDimensionalImage) {
  bx = by = 0.0f;
  cx = cy = 1.0f;
  for (const float lower : {0.0f, 0.5f, 1.0f}) {
    for (const float upper : {0.0f, 0.4f, 1.0f}) {
      bz = lower;
      cz = upper;
      const int sizes[3] = {9, 5, 1};
      const SubBoxRange range = subBoxRange(sizes, 2);
      EXPECT_EQ(range.lo[2], 0);
      EXPECT_EQ(range.hi[2], 1);
      EXPECT_EQ(range.hi[0], 9);
      EXPECT_EQ(range.hi[1], 5);
    }
  }
  bz = 0.0f;
  cz = 1.0f;
}

TEST(SubBoxRangeTest, FractionsOutsideTheUnitIntervalAreRefused) {
  float* settings[6] = {&bx, &by, &bz, &cx, &cy, &cz};
  const char* names[6] = {"bx", "by", "bz", "cx", "cy", "cz"};
  for (int k = 0; k < 6; ++k) {
    for (const float bad : {-0.01f, 1.5f}) {
      // Every setting goes back to a valid value first, so the one bad value set next is the only
      // possible cause of the refusal and the message has to name it.
      bx = by = bz = 0.0f;
      cx = cy = cz = 1.0f;
      *settings[k] = bad;
      const std::string thrown = thrownBy([] { requireValidSubBox(); });
      // rfind with position 0 can match only at the start, so this compares the beginning of the
      // message and leaves the printed value open.
      EXPECT_EQ(thrown.rfind(std::string("string:Sub-box option ") + names[k] + "=", 0), 0u) << thrown;
    }
  }
  bx = by = bz = 0.0f;
  cx = cy = cz = 1.0f;
  // The bounds 0 and 1 themselves are accepted; an empty text from thrownBy means that nothing was
  // thrown.
  EXPECT_EQ(thrownBy([] { requireValidSubBox(); }), "");
}

// Pixels of a collared 2-D set, by image coordinates (the collar shifts them by 1).
template <typename Set>
bool hasCube(Set& set, int x, int y) {
  return Set::getRowBit(set.rowWords(y + 1), x + 1);
}

TEST_F(SublevelSetTest, HoldsTheCellsUpToTheLevelWithACollar) {
  LevelFiltration<2> engine(prefix());
  // 100 columns: a row has partial words at both ends and whole words between them.
  std::string text = "2 100 3\n";
  // Along a row, x * 7 modulo 5 runs through all five residues, so each level takes 20 of the 100
  // columns. Level 2 keeps levels 1 and 2: 40 cells a row, 120 in the three rows.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 100; ++x) text += std::to_string(1 + (x * 7 + y) % 5) + " ";
  consoleOf([&] { engine.readLevelFile(levelFile(text)); });
  CRef<CubBitSet<2>> set;
  EXPECT_EQ(consoleOf([&] { set = engine.sublevelSet(2); }), "Constructed set in 100x3\nSet cardinality: 120\n");
  // The collar adds one empty cell on both sides of each axis: 100 + 2 and 3 + 2.
  EXPECT_EQ(set().getActualWidth(0), 102);
  EXPECT_EQ(set().getActualWidth(1), 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 100; ++x) EXPECT_EQ(hasCube(set(), x, y), 1 + (x * 7 + y) % 5 <= 2) << x << "," << y;
}

// The set starts at the image's origin and is cut only at the upper corner, so it measures 8x4
// though the box begins at cell (4, 1). Cells below the lower corner stay in the set's extent but
// are empty, which leaves 4 columns times 3 rows, 12 cubes.
TEST_F(SublevelSetTest, SubBoxKeepsTheBoxUpToItsUpperCorner) {
  LevelFiltration<2> engine(prefix());
  std::string text = "2 10 4 ";
  for (int i = 0; i < 40; ++i) text += "1 ";
  consoleOf([&] { engine.readLevelFile(levelFile(text)); });
  bx = 0.45f;  // cell 4
  cx = 0.75f;  // 8
  by = 0.25f;  // 1
  cy = 1.0f;   // 4
  CRef<CubBitSet<2>> set;
  EXPECT_EQ(consoleOf([&] { set = engine.sublevelSet(1); }), "Constructed set in 8x4\nSet cardinality: 12\n");
  EXPECT_EQ(set().getActualWidth(0), 10);
  EXPECT_EQ(set().getActualWidth(1), 6);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(hasCube(set(), x, y), x >= 4 && y >= 1) << x << "," << y;
}

TEST_F(SublevelSetTest, ThreeDimensionalSetsTakeEveryLayer) {
  LevelFiltration<3> engine(prefix());
  // Only the first and the last of the 12 cells have level 1, at (0, 0, 0) and (1, 1, 2). With the
  // collar they are found at (1, 1, 1) and (2, 2, 3), so a lost layer or a swapped axis would
  // show.
  consoleOf([&] { engine.readLevelFile(levelFile("3 2 2 3  1 2 2 2  2 2 2 2  2 2 2 1")); });
  CRef<CubBitSet<3>> set;
  EXPECT_EQ(consoleOf([&] { set = engine.sublevelSet(1); }), "Constructed set in 2x2x3\nSet cardinality: 2\n");
  EXPECT_TRUE(CubBitSet<3>::getRowBit(set().rowWords(1, 1), 1));
  EXPECT_TRUE(CubBitSet<3>::getRowBit(set().rowWords(2, 3), 2));
  EXPECT_EQ(set().getActualWidth(2), 5);
}

TEST_F(SublevelSetTest, EmptySetsFail) {
  LevelFiltration<2> engine(prefix());
  consoleOf([&] { engine.readLevelFile(levelFile("2 2 2 3 4 5 6")); });
  std::string thrown;
  // consoleOf encloses thrownBy here, so the summary is still returned although the call throws:
  // it is printed before the empty set is reported.
  EXPECT_EQ(consoleOf([&] { thrown = thrownBy([&] { engine.sublevelSet(2); }); }),
            "Constructed set in 2x2\nSet cardinality: 0\n");
  EXPECT_EQ(thrown, "string:Empty set found on level 2");
  // The corners are reversed: 2 * 0.75 + 0.5 gives 2 and 2 * 0.25 + 0.5 gives 1. No column is left
  // even at level 6, which would otherwise take every cell.
  bx = 0.75f;
  cx = 0.25f;
  EXPECT_EQ(thrownBy([&] { consoleOf([&] { engine.sublevelSet(6); }); }), "string:Empty set found on level 6");
}

TEST_F(SublevelSetTest, OnlyAThreeDimensionalImageHasAZSubBox) {
  // For an axis of one cell these round to lower 1 and upper 0, an empty range. The 2-D image has
  // to ignore it and keep its 4 cells, while the 3-D image of one layer has to end up empty.
  bz = 0.5f;
  cz = 0.4f;
  LevelFiltration<2> flat(prefix());
  consoleOf([&] { flat.readLevelFile(levelFile("2 2 2 3 4 5 6")); });
  EXPECT_EQ(consoleOf([&] { flat.sublevelSet(6); }), "Constructed set in 2x2\nSet cardinality: 4\n");
  // One layer of a 3-D image is still a z axis that the sub-box cuts.
  LevelFiltration<3> layer(prefix());
  consoleOf([&] { layer.readLevelFile(levelFile("3 2 2 1 3 4 5 6")); });
  EXPECT_EQ(thrownBy([&] { consoleOf([&] { layer.sublevelSet(6); }); }), "string:Empty set found on level 6");
}

TEST_F(SublevelSetTest, FillsTheSubBoxFromTheLevelOfItsHighestCell) {
  // Levels rise with x: column x has level x + 1, so level L fills the columns below L.
  std::string flatText = "2 6 3 ";
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) flatText += std::to_string(x + 1) + " ";
  std::string solidText = "3 6 2 2 ";
  for (int i = 0; i < 24; ++i) solidText += std::to_string(i % 6 + 1) + " ";
  struct Case {
    float lower, upper;  // of the x sub-box
    int firstFilling;    // the lowest level whose set fills it
  };
  // The x ranges are columns 0 to 5, 0 to 2 and 3 to 4 (6 * 0.84 + 0.5 is cut to 5), whose highest
  // levels are 6, 3 and 5.
  for (const Case& c : {Case{0.0f, 1.0f, 6}, Case{0.0f, 0.5f, 3}, Case{0.5f, 0.84f, 5}}) {
    SCOPED_TRACE(c.upper);
    bx = c.lower;
    cx = c.upper;
    LevelFiltration<2> flat(prefix());
    LevelFiltration<3> solid(prefix());
    consoleOf([&] {
      flat.readLevelFile(levelFile(flatText));
      solid.readLevelFile(levelFile(solidText, "solid.txt"));
    });
    // One level below the filling one still holds a column of the box, so the set is not empty and
    // sublevelSet does not throw; in the last case level 4 holds column 3 but not column 4.
    for (int level = c.firstFilling - 1; level <= 6; ++level) {
      bool fills[2] = {};
      consoleOf([&] {
        // The reference returned by sublevelSet is a temporary that lives until the end of this
        // statement, so it outlasts the call that looks at the set.
        fills[0] = flat.fillsSubBox(flat.sublevelSet(level)());
        fills[1] = solid.fillsSubBox(solid.sublevelSet(level)());
      });
      EXPECT_EQ(fills[0], level >= c.firstFilling) << level;
      EXPECT_EQ(fills[1], level >= c.firstFilling) << level;
    }
  }
}

// The final homology (level top - 1) is a point exactly when that level fills the sub-box.
TEST_F(SublevelSetTest, LevelsThatFillTheSubBoxAreComputedAsPoints) {
  for (const float upper : {1.0f, 0.5f}) {
    SCOPED_TRACE(upper);
    cx = upper;
    LevelFiltration<2> engine(prefix());
    consoleOf([&] {
      engine.readLevelFile(levelFile("2 4 2  1 2 3 4  1 2 3 4"));
      engine.computeInclusions(1, 4, true, false);
    });
    // Level 3 misses the last column, of level 4, when the box is whole, but covers both columns
    // of the half box, whose levels are 1 and 2. Both sets are connected, so the Betti number is 1
    // either way and only wholeBox tells them apart.
    EXPECT_EQ(engine.m_finalHomology().wholeBox(), upper < 1.0f);
    EXPECT_EQ(engine.m_finalHomology().bettiNumber(0), 1);
  }
}

TEST_F(SublevelSetTest, InvalidSubBoxIsRefusedBeforeAnySet) {
  const struct {
    // The message needs enough digits to show why a value is refused: 1.0000001f is the next float
    // above 1 and would read as 1 with six digits.
    float value;
    const char* shown;
  } cases[] = {{1.25f, "1.25"}, {1.0000001f, "1.0000001"}, {-1e-07f, "-1e-07"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    LevelFiltration<2> engine(prefix());
    consoleOf([&] { engine.readLevelFile(levelFile("2 2 2 1 1 1 1")); });
    cx = c.value;
    std::string thrown;
    // The empty console text and the absent betti.txt show that the refusal comes before any set
    // is built or result file is started.
    EXPECT_EQ(consoleOf([&] { thrown = thrownBy([&] { engine.computeInclusions(1, 1, true, true); }); }), "");
    EXPECT_EQ(thrown, std::string("string:Sub-box option cx=") + c.shown + " must lie between 0 and 1");
    EXPECT_FALSE(engine_test::fileExists(prefix() + "betti.txt"));
  }
}

}  // namespace
