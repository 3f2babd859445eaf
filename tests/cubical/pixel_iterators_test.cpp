/*
 * Checks how positions in a padded multi-dimensional bit set are computed, stepped and walked,
 * against indices worked out by hand. The expected numbers rest on one layout: bits sit in 32-bit
 * words, a row along axis 0 is padded to whole words, and higher axes advance by whole rows and
 * planes. Pixel iterators come first, because the set-bit and neighbourhood tests rely on their
 * coordinates, bit indices and comparisons.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "cubical/eucl_bitset.h"

namespace {

using Set2 = EuclBitSetT<BitmapT, 2>;
using Set3 = EuclBitSetT<BitmapT, 3>;

TEST(PixelIteratorTest, CoordinatesAndPositionsAreInverse) {
  const int sizes[] = {40, 3, 2};
  const Set3 set(sizes, true);
  const int coords[] = {37, 2, 1};
  // A row of 40 pixels takes 2 words and a plane of 3 rows takes 6, so (37, 2, 1) lies in word 1 +
  // 2*2 + 1*6 = 11, at bit 37 - 32 = 5.
  const Set3::PixelIt p(set, coords);
  EXPECT_EQ(p.wIt - set.words(), 11);
  EXPECT_EQ(p.bit, 5);
  EXPECT_EQ(p.getOwner(), &set);
  int back[3];
  Set3::PixelIt(set, 11, 5).getCoords(back);
  EXPECT_EQ(std::vector<int>(back, back + 3), (std::vector<int>{37, 2, 1}));

  // Every position of the padded box, through both coordinate forms and the bit index.
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 3; ++y) {
      // x runs to 63 although the set is 40 wide, because the padding pixels must convert both
      // ways too.
      for (int x = 0; x < 64; ++x) {
        const std::array<int, 3> at = {x, y, z};
        const Set3::PixelIt it(set, at);
        const std::uint64_t index = static_cast<std::uint64_t>(x + 64 * (y + 3 * z));
        EXPECT_EQ(it.bitIndex(), static_cast<std::int64_t>(index));
        EXPECT_TRUE(it == Set3::PixelIt(set, index));
        it.getCoords(back);
        EXPECT_EQ(std::vector<int>(back, back + 3), std::vector<int>(at.begin(), at.end()));
      }
    }
  }
}

TEST(PixelIteratorTest, AxisStepsUseTheStrides) {
  const int sizes[] = {40, 3, 2};
  const Set3 set(sizes, true);
  const int coords[] = {37, 2, 1};
  Set3::PixelIt p(set, coords);
  // The strides are 6 words for axis 2 and 2 words for axis 1, so the word goes 11, 5, 7 and back
  // to 11 while the bit stays 5.
  p.decrement(2);
  EXPECT_EQ(p.wIt - set.words(), 5);
  EXPECT_EQ(p.bit, 5);
  p.increment(1);
  EXPECT_EQ(p.wIt - set.words(), 7);
  p.decrement(1).increment(2);
  EXPECT_EQ(p.wIt - set.words(), 11);

  // A step along axis 0 moves one bit, so from bit 31 it must carry into the next word, and borrow
  // on the way back.
  Set3::PixelIt edge(set, 0, 31);
  edge.increment(0);
  EXPECT_EQ(edge.wIt - set.words(), 1);
  EXPECT_EQ(edge.bit, 0);
  edge.decrement(0);
  EXPECT_EQ(edge.wIt - set.words(), 0);
  EXPECT_EQ(edge.bit, 31);
}

TEST(PixelIteratorTest, PositionsOfAnotherSetOfTheSameGeometry) {
  const int sizes[] = {40, 3};
  const Set2 a(sizes, true);
  const Set2 b(sizes, true);
  const Set2::PixelIt inA(a, 4, 9);
  const Set2::PixelIt inB(b, inA);
  EXPECT_EQ(inB.wIt, b.words() + 4);
  EXPECT_EQ(inB.bit, 9);
  EXPECT_EQ(inB.getOwner(), &b);
  EXPECT_TRUE(Set2::PixelIt(b, b.words() + 4) < inB);
  EXPECT_TRUE(a.begin() == Set2::PixelIt(a, Set2::PositionPair{0, 0}));
  EXPECT_EQ(a.end().wIt, a.wordsEnd());
  EXPECT_EQ(a.end().bit, 0);
}

TEST(SetBitIteratorTest, WalksSetBitsInWordOrder) {
  const int sizes[] = {70, 9};
  Set2 set(sizes, true);
  std::mt19937 random(5);
  // With y outermost and x rising, the indices are pushed in ascending order, which is the order
  // the walk must give. A row of 70 pixels is padded to 96 bits, hence x + 96 * y.
  std::vector<std::int64_t> expected;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 70; ++x) {
      if (random() % 7 == 0) {
        const int coords[] = {x, y};
        Set2::PixelIt(set, coords).setBit();
        expected.push_back(x + 96 * y);
      }
    }
  }
  std::vector<std::int64_t> walked;
  for (Set2::SetBitIt it(set); it < set.end(); ++it) walked.push_back(it.bitIndex());
  EXPECT_EQ(walked, expected);

  // From a pixel iterator: that bit when set, else the next one.
  const Set2::SetBitIt fromFirst(Set2::PixelIt(set, static_cast<std::uint64_t>(expected[0])));
  EXPECT_EQ(fromFirst.bitIndex(), expected[0]);
  const Set2::SetBitIt fromAfter(Set2::PixelIt(set, static_cast<std::uint64_t>(expected[0] + 1)));
  EXPECT_EQ(fromAfter.bitIndex(), expected[1]);
  Set2::SetBitIt last(Set2::PixelIt(set, static_cast<std::uint64_t>(expected.back())));
  ++last;
  EXPECT_TRUE(last == set.end());

  const Set2 empty(sizes, true);
  EXPECT_TRUE(Set2::SetBitIt(empty) == empty.end());
  const Set2 noWords;
  EXPECT_TRUE(Set2::SetBitIt(noWords) == noWords.end());
}

// Collects the bit indices from neighbBegin to neighbEnd and hands the stopping position back
// through after. The step cap turns a walk that misses its end into a failed comparison instead of
// an endless loop.
template <typename Set>
std::vector<std::int64_t> neighbourhoodWalk(const Set& set, const typename Set::PixelIt& centre,
                                            typename Set::NeighbIt* after) {
  std::vector<std::int64_t> visited;
  typename Set::NeighbIt it = set.neighbBegin(centre);
  int steps = 0;
  for (; it != set.neighbEnd(centre); ++it) {
    visited.push_back(it.bitIndex());
    if (++steps > 100000) break;
  }
  *after = it;
  return visited;
}

TEST(NeighbIteratorTest, TwoDimensionalOrderAndEnd) {
  const int sizes[] = {32, 5};
  const Set2 set(sizes, true);
  const int coords[] = {7, 2};
  const Set2::PixelIt centre(set, coords);
  const std::int64_t b = centre.bitIndex();
  Set2::NeighbIt after(set, centre);
  // A row is one word here, so b = 7 + 2 * 32 = 71 and a step along axis 1 changes the index by
  // 32.
  EXPECT_EQ(neighbourhoodWalk(set, centre, &after),
            (std::vector<std::int64_t>{b - 33, b - 32, b - 31, b - 1, b, b + 1, b + 31, b + 32, b + 33}));
  const Set2::NeighbIt end = set.neighbEnd(centre);
  // The end is where the ninth increment lands, one bit past the last visit b + 33, so neighbEnd
  // and the increment must be changed together.
  EXPECT_EQ(end.bitIndex(), b + 34);
  EXPECT_EQ(end.counter[0], 1u);
  EXPECT_EQ(end.counter[1], 0u);

  Set2::NeighbIt onCentre(set, centre);
  EXPECT_EQ(onCentre.bitIndex(), b) << "the constructor stands on the centre itself";
  EXPECT_EQ(onCentre.counter[0], 0u);
}

TEST(NeighbIteratorTest, ThreeDimensionalWalkFromTheCorner) {
  const int sizes[] = {40, 3, 3};
  const Set3 set(sizes, true);
  const int coords[] = {1, 1, 1};
  const Set3::PixelIt centre(set, coords);
  EXPECT_EQ(centre.bitIndex(), 257);
  const Set3::NeighbIt begin = set.neighbBegin(centre);
  EXPECT_EQ(begin.wIt, set.words());
  EXPECT_EQ(begin.bit, 0);
  Set3::NeighbIt after(set, centre);
  const std::vector<std::int64_t> visited = neighbourhoodWalk(set, centre, &after);
  ASSERT_EQ(visited.size(), 27u);
  // Visit 13 = 1 + 3 + 9 has digit 1 on each axis, so it is the centre, 1 + 64 + 192 = 257. The
  // last visit (2, 2, 2) is 2 + 128 + 384 = 514, word 16 bit 2, and the walk ends one bit later.
  EXPECT_EQ(visited[13], 257);
  EXPECT_EQ(visited[26], 514);
  EXPECT_EQ(after.wIt - set.words(), 16);
  EXPECT_EQ(after.bit, 3);
}

// The k-th visit is the offset given by the base-3 digits of k, axis 0 least significant.
template <int dim>
void expectOffsetsInVisitOrder(const std::array<int, dim>& sizes, const std::array<int, dim>& centreCoords) {
  using Set = EuclBitSetT<BitmapT, dim>;
  const Set set(sizes.data(), true);
  const typename Set::PixelIt centre(set, centreCoords);
  typename Set::NeighbIt it = set.neighbBegin(centre);
  int visits = 1;
  for (int i = 0; i < dim; ++i) visits *= 3;
  for (int k = 0; k < visits; ++k, ++it) {
    std::array<int, dim> expected = centreCoords;
    for (int i = 0, digits = k; i < dim; ++i, digits /= 3) {
      // Digits 0, 1, 2 mean offsets -1, 0, +1. In two dimensions k = 5 has digits 2 and 1, so it
      // is the neighbour at (+1, 0).
      expected[i] += digits % 3 - 1;
      EXPECT_EQ(it.counter[i], static_cast<unsigned>(digits % 3));
    }
    int coords[dim];
    it.getCoords(coords);
    EXPECT_EQ(std::vector<int>(coords, coords + dim), std::vector<int>(expected.begin(), expected.end()))
        << "visit " << k;
  }
  EXPECT_TRUE(it == set.neighbEnd(centre));
}

TEST(NeighbIteratorTest, VisitOrderInSeveralDimensions) {
  // The centres sit at awkward places: here x = 10 is a padding pixel, and in the next case x runs
  // from 31 to 33 across a word boundary.
  expectOffsetsInVisitOrder<2>({10, 5}, {9, 3});
  expectOffsetsInVisitOrder<3>({33, 4, 3}, {32, 2, 1});
  expectOffsetsInVisitOrder<4>({5, 3, 4, 3}, {3, 1, 2, 1});
  expectOffsetsInVisitOrder<6>({3, 3, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 1});
}

TEST(NeighbIteratorTest, NeighbourhoodOfAnotherSetsPixel) {
  const int sizes[] = {40, 3, 3};
  Set3 a(sizes, true);
  const Set3 b(sizes, true);
  const int coords[] = {30, 1, 1};
  const Set3::PixelIt inB(b, coords);
  // The centre belongs to b, but the walk is asked of a, so the bits must be set in the words of a
  // and b must stay empty.
  for (Set3::NeighbIt it = a.neighbBegin(inB); it != a.neighbEnd(inB); ++it) it.setBit();
  EXPECT_EQ(a.cardinality(), 27);
  EXPECT_TRUE(b.isEmpty());
  const int corner[] = {31, 2, 2};
  EXPECT_EQ(Set3::PixelIt(a, corner).getBit(), 1);
}

}  // namespace
