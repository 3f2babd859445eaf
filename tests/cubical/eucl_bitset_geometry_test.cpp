/*
 * Checks the layout numbers a bitmap derives from its sizes, which sizes it refuses, and how words
 * are owned, copied, swapped and moved. Expected numbers are held in a GeometryCase, and
 * expectGeometry compares them with the getters; it is used again after assignments, so a set
 * whose words and layout no longer match is caught. The last test compares the row helpers with
 * setting pixels one at a time through iterators.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cubical/eucl_bitset.h"

namespace {

using Set2 = EuclBitSetT<BitmapT, 2>;
using Set3 = EuclBitSetT<BitmapT, 3>;
using Word = BitmapT::Word;

// Rows are padded to whole 32-bit words, so 33 pixels take 64 bits and 2 words. Lengths and
// strides count words, while the corner offset and the jumps count bits.
template <int dim>
struct GeometryCase {
  std::array<int, dim> sizes;
  std::array<int, dim> paddedBitWidth;
  std::array<int, dim> wordWidth;
  std::uint32_t length;
  std::array<std::int64_t, dim> stride;
  // Distance in bits from a pixel back to the lowest corner of its neighbourhood, one step on
  // every axis. For padded widths {64, 3, 2} it is 1 + 64 + 192 = 257.
  std::int64_t cornerOffset;
  // Steps of a walk through the neighbourhood: to the next pixel, from the third pixel of a row to
  // the next row, and from the end of a layer to the next layer. With 64-bit rows and 3 rows per
  // layer that is 1, 64 - 2 = 62 and 192 - 128 - 2 = 62. Flat boxes make the last one negative: 32
  // - 64 - 2 = -34.
  std::array<std::int64_t, dim> neighbJump;
};

template <int dim>
void expectGeometry(const EuclBitSetT<BitmapT, dim>& set, const GeometryCase<dim>& expected) {
  for (int i = 0; i < dim; ++i) {
    EXPECT_EQ(set.getPaddedBitWidth()[i], expected.paddedBitWidth[i]) << "axis " << i;
    EXPECT_EQ(set.getWordWidth()[i], expected.wordWidth[i]) << "axis " << i;
    EXPECT_EQ(set.getStride()[i], expected.stride[i]) << "axis " << i;
    EXPECT_EQ(set.getNeighbJump()[i], expected.neighbJump[i]) << "axis " << i;
    EXPECT_EQ(set.getActualWidth(i), expected.sizes[i]) << "axis " << i;
  }
  EXPECT_EQ(set.getLength(), expected.length);
  EXPECT_EQ(set.getCornerOffset(), expected.cornerOffset);
  // A box with a zero size owns no array, so both word pointers are null and a loop between them
  // does nothing.
  EXPECT_EQ(set.words() == nullptr, expected.length == 0);
  EXPECT_EQ(set.wordsEnd(), set.words() + expected.length);
  EXPECT_EQ(set.sizeInBits(), 32u * expected.length);
  EXPECT_EQ(set.sizeInBytes(), 4u * expected.length);
}

// Width 32 needs no padding, and width 33 needs a second word per row. A zero width still has
// well-defined offsets, though nothing is stored.
TEST(EuclBitSetGeometryTest, DerivedFieldsInDimensionTwo) {
  const GeometryCase<2> cases[] = {
      {{10, 5}, {32, 5}, {1, 5}, 5, {1, 1}, 33, {1, 30}},
      {{32, 1}, {32, 1}, {1, 1}, 1, {1, 1}, 33, {1, 30}},
      {{33, 2}, {64, 2}, {2, 2}, 4, {1, 2}, 65, {1, 62}},
      {{0, 7}, {0, 7}, {0, 7}, 0, {1, 0}, 1, {1, -2}},
      {{16000, 16000}, {16000, 16000}, {500, 16000}, 8000000, {1, 500}, 16001, {1, 15998}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sizes[0] << "x" << c.sizes[1]);
    expectGeometry(Set2(c.sizes.data(), true), c);
  }
}

TEST(EuclBitSetGeometryTest, DerivedFieldsInDimensionThree) {
  const GeometryCase<3> cases[] = {
      {{40, 3, 2}, {64, 3, 2}, {2, 3, 2}, 12, {1, 2, 6}, 257, {1, 62, 62}},
      {{1, 1, 1}, {32, 1, 1}, {1, 1, 1}, 1, {1, 1, 1}, 65, {1, 30, -34}},
      {{5, 0, 3}, {32, 0, 3}, {1, 0, 3}, 0, {1, 1, 0}, 33, {1, 30, -66}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sizes[0] << "x" << c.sizes[1] << "x" << c.sizes[2]);
    expectGeometry(Set3(c.sizes.data(), false), c);
  }
}

// A single number is used as the size on every axis.
TEST(EuclBitSetGeometryTest, SideConstructorAndEmptyDefault) {
  const Set3 cube(3, true);
  expectGeometry(cube, GeometryCase<3>{{3, 3, 3}, {32, 3, 3}, {1, 3, 3}, 9, {1, 1, 3}, 129, {1, 30, 30}});
  EXPECT_TRUE(cube.isEmpty());
  const Set2 none;
  EXPECT_EQ(none.getLength(), 0u);
  EXPECT_EQ(none.words(), nullptr);
}

// The fallback text matches no expected message, so an action that throws nothing fails the
// comparison. Exceptions of other types pass through to the test framework.
std::string runtimeErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no runtime_error";
}

TEST(EuclBitSetGeometryTest, SizesThatDoNotFitAreRefused) {
  struct Refusal {
    std::array<int, 3> sizes;
    const char* message;
  };
  // Two limits are covered. The word count must fit 32 bits: 2^21 pixels are 2^16 words per row,
  // and 2^16 such rows make 2^32. One row fewer fits that limit but is refused for its size in
  // bytes, as are 2^30 words. The largest int is refused because rounding it up to whole words
  // would overflow.
  const Refusal refusals[] = {
      {{1 << 21, 1 << 16, 1},
       "Size of unsigned long int is to small to contain the length of the bitmap:\n  paddedBitWidth[1]=65536 "
       "length=65536\n"},
      {{1 << 21, (1 << 16) - 1, 1},
       "Requested bitmap length of 4294901760 words exceeds the size of long (when counted in bytes)"},
      {{1 << 15, 1 << 11, 1 << 11},
       "Size of unsigned long int is to small to contain the length of the bitmap:\n  paddedBitWidth[2]=2048 "
       "length=2097152\n"},
      {{32, 1 << 15, 1 << 15},
       "Requested bitmap length of 1073741824 words exceeds the size of long (when counted in bytes)"},
      {{4, -1, 2}, "EuclBitSetT<P_BitSet,dim>: negative size -1 of axis 1\n"},
      {{INT_MAX, 1, 1}, "EuclBitSetT<P_BitSet,dim>: size 2147483647 of axis 0 is too large\n"},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(runtimeErrorText([&] { Set3(refusal.sizes.data(), true); }), refusal.message);
  }
  // The two-dimensional instance reports its own axis too.
  const int sizes2[] = {1 << 21, 1 << 16};
  EXPECT_EQ(runtimeErrorText([&] { Set2(sizes2, false); }), refusals[0].message);
}

TEST(EuclBitSetGeometryTest, AdoptedWordsAreKeptOrLeftWithTheCallerOnFailure) {
  const int sizes[] = {40, 2};
  // 40 pixels take 2 words per row, so two rows need exactly 4. The set takes over the array,
  // which is why the test does not delete it.
  Word* words = new Word[4]{1, 2, 3, 4};
  const Set2 adopted(sizes, words);
  EXPECT_EQ(adopted.words(), words);
  EXPECT_EQ(adopted.getLength(), 4u);

  // A refused geometry leaves the array to the caller, who frees it: a set that freed it
  // too makes this a double free (and the read a use after free).
  const int negative[] = {-5, 2};
  std::unique_ptr<Word[]> kept(new Word[4]{5, 6, 7, 8});
  EXPECT_THROW(Set2(negative, kept.get()), std::runtime_error);
  EXPECT_EQ(kept[3], 8u);
}

// Fills whole words, so the bits beyond the row width are random as well and a copy has to
// reproduce them.
Set2 patternSet(const int* sizes, unsigned seed) {
  Set2 set(sizes, true);
  std::mt19937 random(seed);
  for (Word* w = set.words(); w != set.wordsEnd(); ++w) *w = random();
  return set;
}

TEST(EuclBitSetGeometryTest, CopiesKeepGeometryAndWords) {
  const int sizes[] = {10, 5};
  const Set2 source = patternSet(sizes, 3);  // spare row bits set too
  const Set2 copy(source, false);
  EXPECT_EQ(copy.getActualWidth(0), 10);
  EXPECT_EQ(std::vector<Word>(copy.words(), copy.wordsEnd()), std::vector<Word>(source.words(), source.wordsEnd()));
  EXPECT_NE(copy.words(), source.words());
  // With true the new set takes only the layout of the source and starts with all words zero.
  const Set2 cleared(source, true);
  EXPECT_EQ(cleared.getLength(), 5u);
  EXPECT_EQ(cleared.getCornerOffset(), 33);
  EXPECT_TRUE(cleared.isEmpty());
}

TEST(EuclBitSetGeometryTest, AssignmentTakesTheSourceGeometry) {
  const int small[] = {10, 5};
  const int large[] = {100, 100};
  const Set2 source = patternSet(small, 5);
  Set2 target(large, true);
  // The target held 400 words and the source has 5, so both the array and every derived number
  // must be replaced.
  target = source;
  expectGeometry(target, GeometryCase<2>{{10, 5}, {32, 5}, {1, 5}, 5, {1, 1}, 33, {1, 30}});
  EXPECT_TRUE(static_cast<const BitmapT&>(target) == source);

  const Word* before = target.words();
  const Set2& self = target;
  // Self-assignment must leave the array where it is.
  target = self;
  EXPECT_EQ(target.words(), before);
  EXPECT_EQ(target.getActualWidth(0), 10);
}

TEST(EuclBitSetGeometryTest, FailedAssignmentLeavesTheTargetIntact) {
  // 2^30 words whose copy is refused before any word is read; the array is a single word.
  const int hugeSizes[] = {32, 1 << 15, 1 << 15};
  // Adopting an array allocates nothing, so a size that the allocating constructor refuses is
  // accepted here. The words beyond the first must never be read.
  const Set3 huge(hugeSizes, new Word[1]);
  // Both sizes need 64-bit arithmetic: 2^30 words are 2^35 bits, which a 32-bit product would turn
  // into 0.
  EXPECT_EQ(huge.sizeInBits(), std::uint64_t{1} << 35);
  EXPECT_EQ(huge.sizeInBytes(), std::uint64_t{1} << 32);

  const int sizes[] = {40, 3, 2};
  Set3 target(sizes, true);
  // With padded widths {64, 3, 2}, 357 = 192 + 2 * 64 + 37 is pixel (37, 2, 1), inside the box.
  target.setBit(357);
  EXPECT_THROW(target = huge, std::runtime_error);
  expectGeometry(target, GeometryCase<3>{{40, 3, 2}, {64, 3, 2}, {2, 3, 2}, 12, {1, 2, 6}, 257, {1, 62, 62}});
  EXPECT_EQ(target.cardinality(), 1);
  EXPECT_EQ(target.getBit(357), 1);
  Set3 copy(target);
  EXPECT_TRUE(static_cast<const BitmapT&>(copy) == target);
}

TEST(EuclBitSetGeometryTest, SwapAndMoveInstallAnotherSet) {
  const int small[] = {10, 5};
  const int large[] = {70, 3};
  Set2 a = patternSet(small, 1);
  Set2 b(large, true);
  const Word* aWords = a.words();
  // The arrays change hands without copying, so the old pointer must turn up in b together with
  // the layout that describes it.
  a.swap(b);
  EXPECT_EQ(a.getActualWidth(0), 70);
  EXPECT_EQ(a.getLength(), 9u);
  EXPECT_EQ(a.getStride()[1], 3);
  EXPECT_EQ(b.words(), aWords);
  EXPECT_EQ(b.getCornerOffset(), 33);

  Set2 moved(std::move(b));
  EXPECT_EQ(moved.words(), aWords);
  EXPECT_EQ(moved.getActualWidth(0), 10);
  a = std::move(moved);
  EXPECT_EQ(a.words(), aWords);
  EXPECT_EQ(a.getLength(), 5u);
}

TEST(EuclBitSetGeometryTest, RowFastPathSetsTheSamePixelsAsCoordinates) {
  const int sizes[] = {70, 6, 3};
  std::mt19937 random(17);
  std::vector<int> level(70 * 6 * 3);
  for (int& l : level) l = static_cast<int>(random() % 10);
  // The reference data is packed without padding, so its rows are 70 apart and not 96.
  const auto levelAt = [&](int x, int y, int z) { return level[x + 70 * (y + 6 * z)]; };

  Set3 byRows(sizes, true);
  Set3 byPixels(sizes, true);
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 6; ++y) {
      Word* row = byRows.rowWords(y, z);
      // Two passes over parts of the row: or-ing must keep what the first pass set.
      Set3::setRowBitsWhere(row, 0, 37, [&](int x) { return levelAt(x, y, z) <= 4; });
      // Pixel 37 lies inside the second word, so both passes write to that word.
      Set3::setRowBitsWhere(row, 37, 70, [&](int x) { return levelAt(x, y, z) <= 4; });
      for (int x = 0; x < 70; ++x) {
        if (levelAt(x, y, z) <= 4) {
          const int coords[] = {x, y, z};
          Set3::PixelIt(byPixels, coords).setBit();
        }
        EXPECT_EQ(Set3::getRowBit(byRows.rowWords(y, z), x), levelAt(x, y, z) <= 4);
      }
    }
  }
  // Compares whole words, so the 26 spare bits of each row must have stayed clear too.
  EXPECT_TRUE(static_cast<const BitmapT&>(byRows) == byPixels);
  EXPECT_GT(byRows.cardinality(), 0);

  Set3 single(sizes, true);
  // Pixel 69 is bit 5 of the third word in the last row of the last layer.
  Set3::setRowBit(single.rowWords(5, 2), 69);
  const int last[] = {69, 5, 2};
  EXPECT_EQ(Set3::PixelIt(single, last).getBit(), 1);
  EXPECT_EQ(single.cardinality(), 1);
}

}  // namespace
