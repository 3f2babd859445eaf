/*
 * Checks iterators that carry pixel coordinates along with their bit position, including one that
 * visits only set bits. Each way of moving must change both together, so tests compare the
 * coordinates and the word and bit after a step. Coordinates run over the padded widths, and the
 * end position has all coordinates 0. The last test compares whole walks on random sets with
 * coordinates fetched separately.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>
#include <vector>

#include "cubical/eucl_bitset.h"

namespace {

using Set2 = EuclBitSetT<BitmapT, 2>;
using Set3 = EuclBitSetT<BitmapT, 3>;

template <typename It>
std::vector<int> coordsOf(const It& it) {
  return std::vector<int>(it.getCoordArray(), it.getCoordArray() + it.getDim());
}

class CoordIteratorTest : public testing::Test {
 protected:
  const int sizes[3] = {40, 3, 2};  // padded (64, 3, 2), 12 words
  // Members are initialised in declaration order, so sizes must stay above set, whose constructor
  // reads it.
  Set3 set{sizes, true};
};

TEST_F(CoordIteratorTest, ConstructorsAgreeOnCoordinates) {
  const Set3::BitCoordIt fromPixel(Set3::PixelIt(set, 11, 5));
  // Index 357 is 37 + 64 * (2 + 3 * 1), hence pixel (37, 2, 1); it is also 11 * 32 + 5, hence word
  // 11, bit 5.
  const Set3::BitCoordIt fromIndex(set, std::uint64_t{357});
  const int coords[] = {37, 2, 1};
  const Set3::BitCoordIt fromCoords(set, coords);
  const Set3::BitCoordIt fromArray(set, std::array<int, 3>{37, 2, 1});
  for (const Set3::BitCoordIt* it : {&fromPixel, &fromIndex, &fromCoords, &fromArray}) {
    EXPECT_EQ(coordsOf(*it), (std::vector<int>{37, 2, 1}));
    EXPECT_EQ(it->wIt - set.words(), 11);
    EXPECT_EQ(it->bit, 5);
  }
  EXPECT_EQ(fromIndex.getCoord(1), 2);
  EXPECT_EQ(fromIndex[2], 1);
  // The pixel iterator is the object itself, not a copy.
  EXPECT_EQ(&fromIndex.getPixelIt(), &fromIndex);

  const Set3 other(sizes, true);
  const Set3::BitCoordIt transferred(other, fromIndex);
  EXPECT_EQ(transferred.wIt, other.words() + 11);
  EXPECT_EQ(transferred.bit, 5);
  EXPECT_EQ(coordsOf(transferred), (std::vector<int>{37, 2, 1}));
  EXPECT_EQ(coordsOf(Set3::BitCoordIt(set)), (std::vector<int>{0, 0, 0}));
}

TEST_F(CoordIteratorTest, TextForm) {
  const Set3::BitCoordIt it(set, std::uint64_t{357});
  std::ostringstream expected;
  // The text is matched exactly, spelling and final line break included.
  expected << "BitCooordIter for bitmap at " << static_cast<const void*>(&set)
           << " with wIt=" << static_cast<const void*>(set.words() + 11) << " bit=5 at pixel BitCoordIt at(37,2,1)[357]\n";
  EXPECT_EQ(it.toString(), expected.str());
}

TEST_F(CoordIteratorTest, StepsCarryBetweenAxesUpToTheEnd) {
  // The carry comes at the padded width 64, not at the actual width 40: pixel (63, 0, 1) has index
  // 255, and the next one, 256, starts word 8 at (0, 1, 1).
  Set3::BitCoordIt it(set, std::array<int, 3>{63, 0, 1});
  ++it;
  EXPECT_EQ(it.wIt - set.words(), 8);
  EXPECT_EQ(it.bit, 0);
  EXPECT_EQ(coordsOf(it), (std::vector<int>{0, 1, 1}));
  --it;
  EXPECT_EQ(coordsOf(it), (std::vector<int>{63, 0, 1}));

  Set3::BitCoordIt last(set, std::array<int, 3>{63, 2, 1});
  Set3::BitCoordIt copy = last;
  // A false result tells that the step ran over the last axis. It is tried on a copy so that the
  // original can still take the full step.
  EXPECT_FALSE(copy.incCoords());
  ++last;
  EXPECT_TRUE(last == set.end());
  EXPECT_EQ(coordsOf(last), (std::vector<int>{0, 0, 0}));

  Set3::BitCoordIt first(set);
  EXPECT_FALSE(first.decCoords());
  // Stepping back from the origin wraps to the largest padded coordinates.
  EXPECT_EQ(coordsOf(first), (std::vector<int>{63, 2, 1}));

  // Storage-order steps over the whole box keep position and coordinates together.
  int visited = 0;
  for (Set3::BitCoordIt walk(set); walk < set.end(); ++walk, ++visited) {
    const Set3::BitCoordIt expected(set, static_cast<std::uint64_t>(visited));
    ASSERT_EQ(coordsOf(walk), coordsOf(expected)) << visited;
    ASSERT_TRUE(walk == expected);
  }
  EXPECT_EQ(visited, 64 * 3 * 2);
}

TEST_F(CoordIteratorTest, AxisStepsMoveOneCoordinate) {
  Set3::BitCoordIt it(set, std::array<int, 3>{37, 2, 1});
  // Each axis step returns the iterator, so steps can be chained.
  it.decrement(2).decrement(1).increment(0);
  EXPECT_EQ(coordsOf(it), (std::vector<int>{38, 1, 0}));
  // Equality looks at the bit position, so together with the line above it shows that position and
  // coordinates moved alike.
  EXPECT_TRUE(it == Set3::BitCoordIt(set, std::array<int, 3>{38, 1, 0}));
  it.decrement(0).decrement(0).increment(2);
  EXPECT_EQ(coordsOf(it), (std::vector<int>{36, 1, 1}));
  EXPECT_TRUE(it == Set3::PixelIt(set, std::array<int, 3>{36, 1, 1}));
}

TEST_F(CoordIteratorTest, CellQueriesOnCoordinates) {
  const int sizes8[] = {8, 8, 8};
  const Set3 cells(sizes8, true);
  const Set3::BitCoordIt cell(cells, std::array<int, 3>{3, 4, 5});
  // The count is that of the odd coordinates: 3 and 5 are odd, 4 is even.
  EXPECT_EQ(cell.ownDim(), 2);
  EXPECT_TRUE(cell.isOdd(0));
  EXPECT_FALSE(cell.isOdd(1));
  EXPECT_TRUE(cell.isOdd(2));
  EXPECT_EQ(cell.getDim(), 3);

  EXPECT_TRUE(Set3::BitCoordIt(set, std::array<int, 3>{39, 0, 0}).inActualWidth());
  // Column 40 exists in storage but is padding, since the actual width is 40.
  EXPECT_FALSE(Set3::BitCoordIt(set, std::array<int, 3>{40, 0, 0}).inActualWidth());
  EXPECT_FALSE(Set3::BitCoordIt(set, std::array<int, 3>{63, 2, 1}).inActualWidth());
}

TEST(CoordIteratorAddTest, AddToCoordsCarriesByDivision) {
  struct Addition {
    std::array<int, 2> from;
    std::int64_t n;
    std::array<int, 2> to;
    bool inside;
  };
  // Adding 5 to (30, 1) gives 35 = 32 + 3, so column 3 with a carry into row 2. From row 4 the
  // same carry leaves the box: the row wraps to 0 and the result is false. Adding 32 * 5 goes once
  // round the whole box, back to the start but outside.
  const Addition additions[] = {
      {{30, 1}, 5, {3, 2}, true},  {{30, 4}, 5, {3, 0}, false}, {{3, 2}, 64, {3, 4}, true},
      {{3, 2}, 0, {3, 2}, true},   {{0, 0}, 31, {31, 0}, true}, {{0, 0}, 32 * 5, {0, 0}, false},
      {{31, 0}, 1, {0, 1}, true},
  };
  const int sizes[] = {10, 5};  // padded (32, 5)
  const Set2 set(sizes, true);
  for (const Addition& a : additions) {
    Set2::BitCoordIt it(set, a.from);
    EXPECT_EQ(it.addToCoords(a.n), a.inside) << a.from[0] << "," << a.from[1] << " + " << a.n;
    EXPECT_EQ(coordsOf(it), std::vector<int>(a.to.begin(), a.to.end())) << a.from[0] << "," << a.from[1] << " + " << a.n;
  }
}

TEST_F(CoordIteratorTest, SetBitCoordWalkOverTwoPixels) {
  set.setBit(5);
  set.setBit(357);
  // The constructor already moves to the first set bit, so no step is needed before reading.
  Set3::SetBitCoordIt it(set);
  EXPECT_EQ(it.wIt, set.words());
  EXPECT_EQ(it.bit, 5);
  EXPECT_EQ(coordsOf(it), (std::vector<int>{5, 0, 0}));
  ++it;
  EXPECT_EQ(it.wIt - set.words(), 11);
  EXPECT_EQ(it.bit, 5);
  EXPECT_EQ(coordsOf(it), (std::vector<int>{37, 2, 1}));
  ++it;
  EXPECT_TRUE(it == set.end());
  EXPECT_EQ(it.wIt, set.wordsEnd());
  EXPECT_EQ(coordsOf(it), (std::vector<int>{0, 0, 0}));

  const Set3::SetBitCoordIt onSetBit(Set3::PixelIt(set, std::uint64_t{357}));
  EXPECT_EQ(onSetBit.bitIndex(), 357);

  Set3::BitCoordIt onLast(set, std::uint64_t{357});
  // A search that starts on a set bit stays there.
  EXPECT_TRUE(onLast.toNextSetBit());
  EXPECT_EQ(onLast.bitIndex(), 357);
  Set3::BitCoordIt afterLast(set, std::uint64_t{358});
  EXPECT_FALSE(afterLast.toNextSetBit());
  EXPECT_TRUE(afterLast == set.end());
  EXPECT_EQ(coordsOf(afterLast), (std::vector<int>{0, 0, 0}));
  // Repeating the search at the end must fail again instead of reading past the words.
  EXPECT_FALSE(afterLast.toNextSetBit());
}

TEST_F(CoordIteratorTest, SetBitCoordWalkOfSetsWithoutSetBits) {
  const Set3::SetBitCoordIt inEmpty(set);
  EXPECT_TRUE(inEmpty == set.end());
  EXPECT_EQ(coordsOf(inEmpty), (std::vector<int>{0, 0, 0}));

  // An axis of size 0 leaves no words at all, so begin and end coincide, and working out
  // coordinates for index 0 must still give zeros.
  const int zeroSizes[] = {4, 0, 3};
  const Set3 noWords(zeroSizes, true);
  const Set3::SetBitCoordIt inNoWords(noWords);
  EXPECT_TRUE(inNoWords == noWords.end());
  EXPECT_EQ(coordsOf(inNoWords), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(coordsOf(Set3::BitCoordIt(noWords.begin())), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(coordsOf(Set3::BitCoordIt(noWords, std::uint64_t{0})), (std::vector<int>{0, 0, 0}));
}

TEST(SetBitCoordWalkTest, RandomSetsAgreeWithDividedCoordinates) {
  // Sparse and dense sets: long zero runs exercise the row-crossing jumps.
  const int sizes[] = {45, 7, 5};
  // A pixel is set with chance 1 in density. At 3000 the 45 * 7 * 5 = 1575 pixels give half a set
  // pixel on average, so an empty set is a likely case as well.
  for (unsigned density : {2u, 50u, 3000u}) {
    Set3 set(sizes, true);
    std::mt19937 random(density);
    for (int z = 0; z < 5; ++z) {
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 45; ++x) {
          if (random() % density == 0) Set3::PixelIt(set, std::array<int, 3>{x, y, z}).setBit();
        }
      }
    }
    std::int64_t count = 0;
    for (Set3::SetBitCoordIt it(set); it < set.end(); ++it, ++count) {
      int expected[3];
      it.getCoords(expected);
      // Compares the coordinates carried along the walk with those getCoords delivers for the same
      // position.
      ASSERT_EQ(coordsOf(it), std::vector<int>(expected, expected + 3)) << "bit " << it.bitIndex();
      ASSERT_EQ(it.getBit(), 1);
    }
    // Equal counts show that the walk skipped no set bit.
    EXPECT_EQ(count, set.cardinality());
  }
}

}  // namespace
