/*
 * Checks the constructors that copy a box out of a bit set into a new, smaller one. The corners
 * are inclusive and the lower corner becomes the origin of the part. Sources are given set spare
 * bits on purpose, and the part is rebuilt position by position from the source for comparison.
 * Further tests fix the geometry of single-pixel, empty and overwide parts and the corners that
 * must be refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cubical/eucl_bitset.h"
#include "tests/cubical/library_test_support.h"

namespace {

// A source whose spare row bits are set too: they must never reach a part.
template <int dim>
Set<dim> sourceWithSpareBits(const Coords<dim>& sizes, unsigned seed) {
  Set<dim> source = randomSet<dim>(sizes, 0.5, seed);
  forEachPosition<dim>(source, [&](const Coords<dim>& c) {
    if (c[0] >= sizes[0]) source.setBit(bitIndexOf<dim>(source, c));
  });
  return source;
}

template <int dim>
void expectPart(const Set<dim>& source, const Set<dim>& part, const Coords<dim>& lo, const Coords<dim>& hi) {
  for (int i = 0; i < dim; ++i) EXPECT_EQ(part.getActualWidth(i), hi[i] - lo[i] + 1) << "axis " << i;
  Set<dim> expected(part, true);
  forEachPosition<dim>(expected, [&](const Coords<dim>& c) {
    Coords<dim> s;
    for (int i = 0; i < dim; ++i) s[i] = lo[i] + c[i];
    // Two limits apply along axis 0: the part's own spare bits stay 0, and the source's spare bits
    // are not copied. For columns 30 to 63 of a source 40 wide, part columns 0 to 9 come from the
    // source and 10 to 33 stay clear. The limits must be tested before bitAt, because s may lie
    // beyond the source's row.
    if (c[0] < part.getActualWidth(0) && s[0] < source.getActualWidth(0) && bitAt<dim>(source, s)) {
      expected.setBit(bitIndexOf<dim>(expected, c));
    }
  });
  EXPECT_EQ(wordsOf<dim>(part), wordsOf<dim>(expected));
}

template <int dim>
void checkParts(const Coords<dim>& sizes, const std::vector<std::array<Coords<dim>, 2>>& boxes) {
  const Set<dim> source = sourceWithSpareBits<dim>(sizes, 5);
  const std::vector<BitmapT::Word> sourceWords = wordsOf<dim>(source);
  for (const auto& box : boxes) {
    SCOPED_TRACE(testing::Message() << "lo " << typename Set<dim>::Point(box[0]) << " hi "
                                    << typename Set<dim>::Point(box[1]));
    const Set<dim> fromArrays(source, box[0].data(), box[1].data());
    expectPart<dim>(source, fromArrays, box[0], box[1]);
    const std::vector<int> lo(box[0].begin(), box[0].end());
    std::vector<int> hi(box[1].begin(), box[1].end());
    hi.push_back(-99);  // entries beyond dim have no effect
    const Set<dim> fromVectors(source, lo, hi);
    // The array and vector forms must give the same part, so the full comparison is made for just
    // one of them.
    EXPECT_EQ(wordsOf<dim>(fromVectors), wordsOf<dim>(fromArrays));
  }
  EXPECT_EQ(wordsOf<dim>(source), sourceWords);
}

TEST(EuclBitSetSubBoxTest, PartsAgainstEveryPosition) {
  // Column 63 is allowed as an upper corner although the source is 40 wide, since the limit is the
  // padded width. An upper corner one below the lower, as in columns 5 to 4, gives a part of width
  // 0 and is no error.
  checkParts<2>({40, 5}, {{{{30, 1}, {63, 3}}},
                          {{{0, 0}, {39, 4}}},
                          {{{0, 0}, {63, 4}}},
                          {{{7, 2}, {7, 2}}},
                          {{{3, 0}, {38, 4}}},
                          {{{33, 1}, {36, 1}}},
                          {{{5, 0}, {4, 4}}},
                          {{{5, 3}, {10, 2}}}});
  // Columns 31 to 95 are 65 columns, so a part row needs three words, the third for a single bit.
  // Columns 32 to 99 start on a word border and need no shift.
  checkParts<2>({100, 3}, {{{{1, 0}, {98, 2}}}, {{{31, 1}, {95, 2}}}, {{{32, 0}, {99, 0}}}, {{{63, 0}, {127, 2}}}});
  checkParts<3>({40, 3, 4}, {{{{2, 1, 1}, {37, 2, 3}}}, {{{0, 0, 0}, {39, 2, 3}}}, {{{20, 0, 2}, {50, 2, 2}}}});
  checkParts<4>({35, 2, 3, 2}, {{{{1, 0, 1, 0}, {34, 1, 2, 1}}}});
}

// Rows of a full source whose last copied bit is the only one taken from the next word.
TEST(EuclBitSetSubBoxTest, LastBitFromTheNextSourceWord) {
  const Coords<2> sizes = {40, 2};
  Set<2> source(sizes.data(), true);
  forEachPosition<2>(source, [&](const Coords<2>& c) {
    if (c[0] < sizes[0]) source.setBit(bitIndexOf<2>(source, c));
  });
  // From column 1, the 32 columns up to column 32 fill one word of the part: 31 bits from the
  // first source word and one from the second. From column 31 the part takes one bit from each.
  for (const int first : {1, 30, 31}) {
    SCOPED_TRACE(testing::Message() << "first bit " << first);
    const Coords<2> lo = {first, 0}, hi = {32, 1};
    const Set<2> part(source, lo.data(), hi.data());
    expectPart<2>(source, part, lo, hi);
  }
}

TEST(EuclBitSetSubBoxTest, GeometryOfAPartBeyondTheSourceWidth) {
  const int sizes[] = {40, 5};
  Set<2> source(sizes, true);
  source.setPixel({{30, 1}});
  source.setPixel({{39, 3}});
  const int lo[] = {30, 1};
  const int hi[] = {63, 3};
  const Set<2> part(source, lo, hi);
  EXPECT_EQ(part.getActualWidth(0), 34);
  EXPECT_EQ(part.getPaddedBitWidth()[0], 64);
  EXPECT_EQ(part.getPaddedBitWidth()[1], 3);
  EXPECT_EQ(part.getLength(), 6u);
  EXPECT_EQ(part.words()[0], 1u);
  // Source pixel (39, 3) becomes (9, 2). With two words per row it lies in word 4, at bit 9.
  EXPECT_EQ(part.words()[4], 1u << 9);
  EXPECT_EQ(part.cardinality(), 2);

  const int corner[] = {39, 3};
  const Set<2> pixel(source, corner, corner);
  EXPECT_EQ(pixel.getLength(), 1u);
  EXPECT_EQ(pixel.getActualWidth(0), 1);
  EXPECT_EQ(pixel.words()[0], 1u);

  const int emptyHi[] = {29, 3};
  const Set<2> empty(source, lo, emptyHi);
  EXPECT_EQ(empty.getLength(), 0u);
  EXPECT_EQ(empty.getActualWidth(0), 0);
  EXPECT_EQ(empty.getPaddedBitWidth()[0], 0);
}

TEST(EuclBitSetSubBoxTest, CornersOutsideTheSourceAreRefused) {
  const int sizes[] = {40, 5, 2};
  const Set<3> source(sizes, true);
  struct Case {
    std::vector<int> lo, hi;
  };
  // The failing corners include column 64, one past the padded width, and an upper corner two
  // below the lower one, as 12 and 10. One below would still be an empty part. Vectors with fewer
  // than three entries are refused as well.
  const Case cases[] = {
      {{30, 1, 0}, {64, 3, 1}}, {{-1, 1, 0}, {63, 3, 1}}, {{0, -1, 0}, {10, 3, 1}}, {{0, 0, 0}, {10, 5, 1}},
      {{0, 0, 0}, {10, 4, 2}},  {{0, 0, 1}, {10, 4, -1}}, {{12, 0, 0}, {10, 4, 1}}, {{0, 0}, {10, 4, 1}},
      {{0, 0, 0}, {10, 4}},
  };
  for (const Case& c : cases) {
    const char* thrown = nullptr;
    try {
      const Set<3> part(source, c.lo, c.hi);
    } catch (const char* text) {
      thrown = text;
    }
    ASSERT_NE(thrown, nullptr) << "case with hi[0] " << c.hi[0];
    EXPECT_STREQ(thrown, "EuclBitSetT: incorrect part\n");
    // Plain arrays carry no length, so the short vectors cannot be passed in that form without
    // reading past their end.
    if (c.lo.size() == 3 && c.hi.size() == 3) {
      EXPECT_THROW(Set<3>(source, c.lo.data(), c.hi.data()), const char*);
    }
  }
}

}  // namespace
