/*
 * Checks the queries and small types that deal with single points of a bit set: pixel lookup,
 * first set point, rounded mean, conversion from iterators, neighbour offsets, coordinate ranges
 * and sizes. Most expectations rest on one layout: axis 0 is padded to whole 32-bit words, and the
 * bit index runs fastest along it. The mean and the neighbour offsets are also compared with a
 * second computation of the same result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cubical/eucl_bitset.h"
#include "tests/cubical/library_test_support.h"

namespace {

using Set2 = Set<2>;
using Set3 = Set<3>;
using Point2 = Set2::Point;
using Point3 = Set3::Point;

TEST(EuclBitSetPointTest, PixelQueriesInsideAndOutsideTheBox) {
  const int sizes[] = {10, 5};
  Set2 set(sizes, true);
  // Ten columns are padded to 32, so pixel (x, y) has bit index 32 * y + x.
  set.setBit(2 * 32 + 9);   // (9, 2)
  set.setBit(2 * 32 + 10);  // (10, 2), a spare bit
  struct Case {
    Point2 p;
    bool checked;
  };
  const Case cases[] = {
      {{{9, 2}}, true}, {{{10, 2}}, false}, {{{9, 5}}, false}, {{{-1, 2}}, false},
      {{{9, -1}}, false}, {{{8, 2}}, false}, {{{31, 4}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(set.getPixelChecked(c.p), c.checked) << c.p;
  // The unchecked query reads the stored bit, so it sees the spare bit at column 10. The checked
  // query above must reject that position because the actual width is 10.
  EXPECT_TRUE(set.getPixel({{10, 2}}));
  EXPECT_TRUE(set.getPixel({{9, 2}}));
  EXPECT_FALSE(set.getPixel({{9, 3}}));

  const Set2 noWords(0, true);
  EXPECT_FALSE(noWords.getPixelChecked({{0, 0}}));
}

TEST(EuclBitSetPointTest, FirstSetPointIsTheLowestBitIndex) {
  const int sizes[] = {10, 5};
  Set2 set(sizes, true);
  // Pixel (3, 2) has bit index 67 and (7, 1) has 39, so (7, 1) comes first although its x is
  // larger.
  set.setPixel({{3, 2}});
  set.setPixel({{7, 1}});
  Point2 p;
  ASSERT_TRUE(set.firstSetPoint(p));
  EXPECT_EQ(p, (Point2{{7, 1}}));

  const int sizes3[] = {40, 3, 2};
  Set3 set3(sizes3, true);
  set3.setPixel({{37, 2, 1}});
  Point3 q;
  ASSERT_TRUE(set3.firstSetPoint(q));
  EXPECT_EQ(q, (Point3{{37, 2, 1}}));
}

TEST(EuclBitSetPointTest, MeanPointRoundsHalvesUp) {
  struct Case {
    std::vector<Point2> pixels;
    Point2 mean;
  };
  const Case cases[] = {
      {{{{0, 0}}, {{1, 0}}, {{1, 1}}}, {{1, 0}}},
      {{{{0, 0}}, {{1, 0}}}, {{1, 0}}},
      {{{{0, 0}}, {{3, 0}}}, {{2, 0}}},
      {{{{2, 4}}}, {{2, 4}}},
      {{{{0, 0}}, {{0, 1}}, {{9, 4}}}, {{3, 2}}},  // (9/3, 5/3)
      {{{{1, 0}}, {{2, 0}}, {{2, 1}}}, {{2, 0}}},  // (5/3, 1/3)
  };
  const int sizes[] = {10, 5};
  for (const Case& c : cases) {
    Set2 set(sizes, true);
    for (const Point2& p : c.pixels) set.setPixel(p);
    // Starting from a value that is no valid mean makes an output left unwritten show up in the
    // comparison.
    Point2 mean{{-7, -7}};
    ASSERT_TRUE(set.meanPoint(mean));
    EXPECT_EQ(mean, c.mean) << "first pixel " << c.pixels.front();
  }
}

// Coordinate sums far beyond 32 bits: 100000 x 100 pixels, means 49999.5 and 49.5.
TEST(EuclBitSetPointTest, MeanPointOfALargeFullSet) {
  // A row of 100000 columns fills exactly 3125 words, so there are no spare bits that could shift
  // the mean.
  const int sizes[] = {100000, 100};
  Set2 set(sizes, true);
  set.fillBox({{0, 0}}, {{99999, 99}});
  Point2 mean;
  ASSERT_TRUE(set.meanPoint(mean));
  EXPECT_EQ(mean, (Point2{{50000, 50}}));
}

// Against the mean computed from the coordinates of every set position.
TEST(EuclBitSetPointTest, MeanPointAgreesWithABruteForceMean) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const Set3 set = randomSet<3>({70, 6, 5}, 0.3, seed);
    std::int64_t sums[3] = {};
    std::int64_t n = 0;
    forEachPosition<3>(set, [&](const Coords<3>& c) {
      if (!bitAt<3>(set, c)) return;
      for (int i = 0; i < 3; ++i) sums[i] += c[i];
      ++n;
    });
    Point3 mean;
    ASSERT_TRUE(set.meanPoint(mean));
    // Adding n to the doubled sum rounds halves up in integer arithmetic: sum 5 with n = 3 gives
    // 13 / 6 = 2. Truncation equals rounding down here because coordinates are not negative. The
    // division needs at least one set pixel.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mean[i], (2 * sums[i] + n) / (2 * n)) << "seed " << seed << " axis " << i;
  }
}

TEST(EuclBitSetPointTest, EmptySetsLeaveTheOutputPoint) {
  const int sizes[] = {10, 5};
  const Set2 empty(sizes, true);
  const Set2 noWords(0, true);
  for (const Set2* set : {&empty, &noWords}) {
    Point2 p{{4, 4}};
    EXPECT_FALSE(set->firstSetPoint(p));
    EXPECT_FALSE(set->meanPoint(p));
    EXPECT_EQ(p, (Point2{{4, 4}}));
  }
}

TEST(EuclBitSetPointTest, PointsFromIteratorsAndComparison) {
  const int sizes[] = {40, 3, 2};
  const Set3 set(sizes, true);
  // A width of 40 takes two words per row, so word 11 is the second word of row 5, and row 5 is y
  // = 2, z = 1. Bit 5 of that word is x = 32 + 5 = 37. The same pixel has bit index 11 * 32 + 5 =
  // 357.
  EXPECT_EQ(Point3(Set3::PixelIt(set, 11, 5)), (Point3{{37, 2, 1}}));
  const Point3 fromCoordIt = Set3::BitCoordIt(set, std::uint64_t{357});
  EXPECT_EQ(fromCoordIt, (Point3{{37, 2, 1}}));

  const Point3 a{{1, 2, 3}};
  const Point3 copy(a);
  EXPECT_TRUE(a == copy);
  EXPECT_FALSE(a == (Point3{{1, 2, 4}}));
  EXPECT_FALSE(a == (Point3{{0, 2, 3}}));
  EXPECT_EQ(Point3(), (Point3{{0, 0, 0}}));
  EXPECT_EQ(Set3::allOnes, (Point3{{1, 1, 1}}));
  EXPECT_EQ(Set3::allMinusOnes, (Point3{{-1, -1, -1}}));
}

TEST(EuclBitSetPointTest, NeighbourOffsetsInDimensionTwo) {
  const std::vector<Point2> expected = {{{0, -1}}, {{1, -1}}, {{-1, 0}}, {{0, 0}}, {{1, 0}},
                                        {{-1, 1}}, {{0, 1}},  {{1, 1}},  {{-1, -1}}};
  // The offsets count like an odometer over -1, 0, 1 with axis 0 fastest. The ninth step wraps
  // from (1, 1) back to the start, so a loop can detect the end by comparing with allMinusOnes.
  Point2 p = Set2::allMinusOnes;
  for (const Point2& next : expected) {
    Set2::nextNeighbourOffset(p);
    EXPECT_EQ(p, next);
  }
}

// The offsets follow the order of the neighbourhood walk.
TEST(EuclBitSetPointTest, NeighbourOffsetsFollowTheNeighbourhoodWalk) {
  const int sizes[] = {40, 3, 3};
  const Set3 set(sizes, true);
  const Set3::PixelIt centre(set, std::array<int, 3>{1, 1, 1});
  Point3 offset = Set3::allMinusOnes;
  auto walk = set.neighbBegin(centre);
  // The walk and the offset must advance together for the 3 * 3 * 3 = 27 visits. Around (1, 1, 1)
  // no neighbour falls outside the grid, so the visited point minus 1 is the offset itself.
  for (int k = 0; k < 27; ++k, ++walk, Set3::nextNeighbourOffset(offset)) {
    const Point3 visited(walk);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(visited[i] - 1, offset[i]) << "visit " << k;
    if (k == 26) {
      EXPECT_EQ(offset, Set3::allOnes);
    }
  }
  EXPECT_EQ(offset, Set3::allMinusOnes);
}

TEST(EuclBitSetPointTest, CoordRanges) {
  using Range = Set2::CoordRange;
  struct Case {
    Range a, b;
    int lo, hi;
    bool empty;
  };
  const Case cases[] = {
      {Range(3, 5), Range(4, 9), 4, 5, false},
      {Range(0, 2), Range(5, 6), 5, 2, true},
      {Range(4), Range(0, 10), 4, 4, false},
      {Range(), Range(-3, 3), 0, 0, false},
      {Range(5, 4), Range(0, 9), 5, 4, true},
  };
  // Intersection takes the larger lower end and the smaller upper end. Disjoint ranges therefore
  // end with lo above hi, as [0, 2] and [5, 6] give 5 and 2, and that is what counts as empty.
  for (const Case& c : cases) {
    Range r = c.a;
    r *= c.b;
    EXPECT_EQ(r.lo, c.lo);
    EXPECT_EQ(r.hi, c.hi);
    EXPECT_EQ(r.isEmpty(), c.empty);
  }
  EXPECT_FALSE(Range(4, 4).isEmpty());
  EXPECT_TRUE(Range(5, 4).isEmpty());
}

TEST(EuclBitSetPointTest, SizesAndBitmapView) {
  const int sizes[] = {40, 3, 2};
  const Set3 set(sizes, true);
  EXPECT_EQ(set.getActualWidth(0), 40);
  EXPECT_EQ(set.getActualWidth(1), 3);
  EXPECT_EQ(set.getActualWidth(2), 2);
  EXPECT_EQ(set.getPaddedBitWidth()[0], 64);
  EXPECT_EQ(set.getDim(), 3);
  const BitmapT& bitmap = set.getBitmap();
  // Equal addresses show that the view is the set's own base object and not a copy.
  EXPECT_EQ(&bitmap, static_cast<const BitmapT*>(&set));
  EXPECT_EQ(bitmap.getLength(), 12u);
}

}  // namespace
