/*
 * Instantiates the bit set for dimensions 2 to 14 and runs one shared check on each of them. The
 * check fills a small box with random pixels, compares a walk over the set bits with a sorted list
 * of what was set, then clears the set and marks a whole neighbourhood in it. A fold expression
 * runs the check once per dimension.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include "cubical/eucl_bitset.h"

// Every member of every instance must compile.
template class EuclBitSetT<BitmapT, 2>;
template class EuclBitSetT<BitmapT, 3>;
template class EuclBitSetT<BitmapT, 4>;
template class EuclBitSetT<BitmapT, 5>;
template class EuclBitSetT<BitmapT, 6>;
template class EuclBitSetT<BitmapT, 7>;
template class EuclBitSetT<BitmapT, 8>;
template class EuclBitSetT<BitmapT, 9>;
template class EuclBitSetT<BitmapT, 10>;
template class EuclBitSetT<BitmapT, 11>;
template class EuclBitSetT<BitmapT, 12>;
template class EuclBitSetT<BitmapT, 13>;
template class EuclBitSetT<BitmapT, 14>;

namespace {

static_assert(sizeof(EuclBitSetT<BitmapT, 3>::NeighbCounter) == 4, "32-bit counters in dimension 3");
static_assert(sizeof(EuclBitSetT<BitmapT, 4>::NeighbCounter) == 1, "8-bit counters from dimension 4 on");

// Pixels set by coordinates are walked back in bit order with the same coordinates, and
// the neighbourhood of (1, ..., 1) is exactly the box {0, 1, 2}^dim.
template <int dim>
void checkDimension() {
  SCOPED_TRACE(testing::Message() << "dimension " << dim);
  using Set = EuclBitSetT<BitmapT, dim>;
  // Width 35 pads to 64 bits, so a row spans two words and the walk has to cross a word boundary
  // inside a row.
  std::array<int, dim> sizes;
  sizes.fill(3);
  sizes[0] = 35;
  Set set(sizes.data(), true);
  EXPECT_EQ(set.getDim(), dim);

  std::mt19937 random(dim);
  std::vector<std::pair<std::int64_t, std::array<int, dim>>> expected;
  for (int k = 0; k < 40; ++k) {
    std::array<int, dim> coords;
    for (int i = 0; i < dim; ++i) coords[i] = static_cast<int>(random() % sizes[i]);
    const typename Set::PixelIt it(set, coords);
    // Coordinates drawn twice are listed once, because the bit is tested before it is set.
    if (!it.getBit()) expected.emplace_back(it.bitIndex(), coords);
    it.setBit();
  }
  std::sort(expected.begin(), expected.end());
  std::size_t n = 0;
  for (typename Set::SetBitCoordIt it(set); it < set.end(); ++it, ++n) {
    ASSERT_LT(n, expected.size());
    EXPECT_EQ(it.bitIndex(), expected[n].first);
    EXPECT_TRUE(std::equal(expected[n].second.begin(), expected[n].second.end(), it.getCoordArray()));
  }
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(set.cardinality(), static_cast<std::int64_t>(expected.size()));

  set.clear();
  std::array<int, dim> ones;
  ones.fill(1);
  const typename Set::PixelIt centre(set, ones);
  std::int64_t visits = 0;
  typename Set::NeighbIt walk = set.neighbBegin(centre);
  // The cap lies just above 3^14 = 4782969, the largest box, so a walk that misses its end still
  // stops and fails the count.
  for (; walk != set.neighbEnd(centre) && visits <= 5000000; ++walk, ++visits) walk.setBit();
  std::int64_t box = 1;
  for (int i = 0; i < dim; ++i) box *= 3;
  EXPECT_EQ(visits, box);
  EXPECT_EQ(set.cardinality(), box);
  // The cardinality shows 3^dim distinct pixels; with no coordinate above 2 they can only fill the
  // box.
  for (typename Set::SetBitCoordIt it(set); it < set.end(); ++it) {
    for (int i = 0; i < dim; ++i) ASSERT_LE(it.getCoord(i), 2);
  }
}

template <int... dims>
void checkDimensions(std::integer_sequence<int, dims...>) {
  (checkDimension<dims + 2>(), ...);
}

TEST(AllDimensionsTest, CoordinatesWalksAndNeighbourhoods) {
  checkDimensions(std::make_integer_sequence<int, 13>{});
}

}  // namespace
