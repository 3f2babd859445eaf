/*
 * Checks the operations that change a bit set in place: single pixels, boxes and their boundaries,
 * residue classes, complement, dilation and erosion. The main pattern applies an operation to a
 * copy of a random set, then evaluates a plain rule at every position of the padded grid and
 * compares the words of both results. Because the walk covers the padded grid, the spare bits at
 * the row ends are part of what is compared. Smaller tests with known pixel counts or shapes back
 * this up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "cubical/eucl_bitset.h"
#include "tests/cubical/library_test_support.h"

namespace {

using Set2 = Set<2>;
using Point2 = Set2::Point;

// The set that `rule` gives at every position of `like`'s padded grid.
template <int dim>
Set<dim> expectedSet(const Set<dim>& like, const std::function<bool(const Coords<dim>&)>& rule) {
  // The new set must have the geometry of `like` and start with no bits set, since the walk below
  // sets bits and never clears any.
  Set<dim> expected(like, true);
  forEachPosition<dim>(expected, [&](const Coords<dim>& c) {
    if (rule(c)) expected.setBit(bitIndexOf<dim>(expected, c));
  });
  return expected;
}

// Tests against the padded width, so spare columns count as inside. It has to come before bitAt
// for a neighbour position: with 32 columns, (-1, 1) would otherwise give bit index 31, the last
// bit of the row before.
template <int dim>
bool inGrid(const Set<dim>& set, const Coords<dim>& c) {
  for (int i = 0; i < dim; ++i) {
    if (c[i] < 0 || c[i] >= set.getPaddedBitWidth()[i]) return false;
  }
  return true;
}

// Calls f(neighbour) for the 3^dim offsets of c, inside or outside the grid.
template <int dim, typename F>
void forEachNeighbour(const Coords<dim>& c, F f) {
  int count = 1;
  for (int i = 0; i < dim; ++i) count *= 3;
  std::array<int, dim> offset;
  offset.fill(-1);
  for (int k = 0; k < count; ++k) {
    Coords<dim> q;
    for (int i = 0; i < dim; ++i) q[i] = c[i] + offset[i];
    f(q);
    // Adds 1 to the offset with carry: an axis that passes 1 returns to -1 and the next axis moves
    // on, so (1, -1) is followed by (-1, 0).
    for (int i = 0; i < dim && ++offset[i] > 1; ++i) offset[i] = -1;
  }
}

template <int dim>
void expectSameSet(const Set<dim>& actual, const Set<dim>& expected) {
  // Equal words do not prove equal widths: 10 and 32 columns both take one word per row.
  EXPECT_EQ(actual.getActualWidth(0), expected.getActualWidth(0));
  EXPECT_EQ(wordsOf<dim>(actual), wordsOf<dim>(expected));
}

TEST(EuclBitSetSetOpsTest, SetAndClearPixels) {
  const int sizes[] = {40, 3, 2};
  Set<3> set(sizes, true);
  set.setPixel({{37, 2, 1}});
  set.setPixel({{0, 0, 0}});
  EXPECT_EQ(set.words()[11], 1u << 5);
  EXPECT_EQ(set.words()[0], 1u);
  set.clearPixel({{37, 2, 1}});
  // Clearing a pixel that is not set must leave its neighbour (0, 0, 0) in the same word alone.
  set.clearPixel({{1, 0, 0}});
  EXPECT_EQ(set.words()[11], 0u);
  EXPECT_EQ(set.cardinality(), 1);
}

template <int dim>
struct BoxCase {
  Coords<dim> lo;
  Coords<dim> hi;
};

template <int dim>
void checkBoxes(const Coords<dim>& sizes, const std::vector<BoxCase<dim>>& cases) {
  for (const BoxCase<dim>& c : cases) {
    SCOPED_TRACE(testing::Message() << "lo " << typename Set<dim>::Point(c.lo) << " hi "
                                    << typename Set<dim>::Point(c.hi));
    // Starting from random pixels instead of an empty set also shows that the pixels already there
    // survive.
    const Set<dim> start = randomSet<dim>(sizes, 0.2, 7);
    auto inBox = [&](const Coords<dim>& q) {
      for (int i = 0; i < dim; ++i) {
        if (q[i] < c.lo[i] || q[i] > c.hi[i]) return false;
      }
      return true;
    };
    Set<dim> filled(start);
    filled.fillBox(c.lo, c.hi);
    expectSameSet<dim>(filled, expectedSet<dim>(start, [&](const Coords<dim>& q) {
                         return bitAt<dim>(start, q) || inBox(q);
                       }));

    Set<dim> framed(start);
    framed.addBoxBoundary(c.lo, c.hi);
    expectSameSet<dim>(framed, expectedSet<dim>(start, [&](const Coords<dim>& q) {
                         // A face is judged by the corners as given, before the box is cut to the
                         // grid. A corner coordinate outside the grid thus yields no face at the
                         // grid's edge.
                         bool onFace = false;
                         for (int i = 0; i < dim; ++i) onFace = onFace || q[i] == c.lo[i] || q[i] == c.hi[i];
                         return bitAt<dim>(start, q) || (inBox(q) && onFace);
                       }));
  }
}

TEST(EuclBitSetSetOpsTest, BoxesAndBoxBoundariesAgainstEveryPosition) {
  // With 10 columns padded to 32, the box from (8, 0) to (40, 2) fills columns 8 to 31, spare ones
  // included, and its boundary has no right-hand face.
  checkBoxes<2>({10, 5}, {{{-1, 1}, {3, 3}},
                          {{2, 1}, {1, 4}},
                          {{-5, -5}, {100, 100}},
                          {{3, 2}, {3, 2}},
                          {{0, 0}, {9, 4}},
                          {{8, 0}, {40, 2}},
                          {{31, 4}, {31, 4}},
                          {{-3, -3}, {-1, 2}}});
  // These boxes cross word borders: columns 31 and 32 lie in different words, and column 95 is the
  // last of the three words that 70 columns take.
  checkBoxes<2>({70, 3}, {{{5, 0}, {66, 2}}, {{31, 1}, {32, 1}}, {{33, -1}, {95, 1}}});
  checkBoxes<3>({40, 3, 4}, {{{1, 1, 1}, {38, 1, 2}},
                             {{-2, 0, -1}, {63, 2, 4}},
                             {{30, -1, 1}, {35, 3, 1}},
                             {{0, 0, 3}, {0, 0, 2}}});
  checkBoxes<5>({33, 3, 2, 3, 2}, {{{1, 0, 0, 1, 0}, {32, 2, 1, 1, 1}}, {{-1, -1, -1, -1, -1}, {5, 5, 5, 5, 5}}});
}

TEST(EuclBitSetSetOpsTest, BoxBoundaryFacesOutsideTheGridAddNothing) {
  const int sizes[] = {10, 5};
  Set2 set(sizes, true);
  // The left face lies at x = -1, outside the grid. Rows 1 and 3 give four pixels each and the
  // right face adds (3, 2), nine in total, while (0, 2) stays clear.
  set.addBoxBoundary({{-1, 1}}, {{3, 3}});
  const std::vector<Point2> expected = {{{0, 1}}, {{1, 1}}, {{2, 1}}, {{3, 1}}, {{3, 2}},
                                        {{0, 3}}, {{1, 3}}, {{2, 3}}, {{3, 3}}};
  EXPECT_EQ(set.cardinality(), static_cast<std::int64_t>(expected.size()));
  for (const Point2& p : expected) EXPECT_TRUE(set.getPixel(p)) << p;
  EXPECT_FALSE(set.getPixel({{0, 2}}));

  Set2 full(sizes, true);
  full.fillBox({{-5, -5}}, {{100, 100}});
  // Filling reaches the padded width, so the count is 32 * 5 = 160 and not 10 * 5 = 50.
  EXPECT_EQ(full.cardinality(), 160);
  Set2 untouched(sizes, true);
  untouched.fillBox({{2, 1}}, {{1, 4}});
  EXPECT_TRUE(untouched.isEmpty());
}

TEST(EuclBitSetSetOpsTest, ResidueClassesAgainstEveryPosition) {
  struct Case {
    int axis, modulus, residue;
    bool clearOthers;
  };
  // Residue 2 modulo 2 and residue -1 match no coordinate, so those cases add nothing, or clear
  // the whole set when the others are cleared. Modulus 5 does not divide 32, so its pattern shifts
  // from word to word: residue 3 hits bit 28 of the first word and then column 33, which is bit 1
  // of the second.
  const Case cases[] = {{0, 2, 1, false}, {0, 2, 2, false}, {0, 2, 2, true}, {0, 5, 3, true}, {0, 1, 0, false},
                        {1, 2, 0, false}, {1, 3, 2, true},  {2, 2, 1, true}, {2, 7, -1, true}, {0, 40, 33, false}};
  const Set<3> start = randomSet<3>({40, 5, 3}, 0.3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " mod " << c.modulus << " res " << c.residue
                                    << (c.clearOthers ? " clearing" : ""));
    Set<3> set(start);
    EXPECT_EQ(&set.fillResidueClass({c.axis, c.modulus, c.residue}, c.clearOthers), &set);
    expectSameSet<3>(set, expectedSet<3>(start, [&](const Coords<3>& q) {
                       if (q[c.axis] % c.modulus == c.residue) return true;
                       return !c.clearOthers && bitAt<3>(start, q);
                     }));
  }

  const int sizes[] = {10, 5};
  Set2 odd(sizes, true);
  odd.fillResidueClass({0, 2, 1}, false);
  // Half of the 32 padded columns in each of 5 rows gives 80.
  EXPECT_EQ(odd.cardinality(), 80);
}

TEST(EuclBitSetSetOpsTest, Complement) {
  const int sizes[] = {10, 5};
  Set2 set(sizes, true);
  // Both forms flip the spare bits too, hence 160 pixels from an empty set of 10 by 5. They differ
  // in the width: true keeps the actual width of 10, false raises it to the padded 32.
  EXPECT_EQ(&set.complement(true), &set);
  EXPECT_EQ(set.getActualWidth(0), 10);
  EXPECT_EQ(set.cardinality(), 160);
  set.complement(true);
  EXPECT_TRUE(set.isEmpty());
  set.complement(false);
  EXPECT_EQ(set.getActualWidth(0), 32);
  EXPECT_EQ(set.cardinality(), 160);

  const Set<3> start = randomSet<3>({40, 3, 2}, 0.5, 11);
  Set<3> twice(start);
  twice.complement(true).complement(true);
  expectSameSet<3>(twice, start);
}

// Reference dilation: the neighbourhoods of the set pixels, cut to the padded grid.
template <int dim>
Set<dim> referenceDilation(const Set<dim>& start) {
  // Asks at each position whether a neighbour is set, instead of spreading from the set pixels.
  // The two agree because the offsets are symmetric.
  return expectedSet<dim>(start, [&](const Coords<dim>& q) {
    bool hit = false;
    forEachNeighbour<dim>(q, [&](const Coords<dim>& n) { hit = hit || (inGrid<dim>(start, n) && bitAt<dim>(start, n)); });
    return hit;
  });
}

// Reference erosion: pixels whose neighbours inside the padded grid are all set, spare
// row bits counting as unset; the spare columns then belong to the box.
template <int dim>
Set<dim> referenceErosion(const Set<dim>& start) {
  const int width = start.getActualWidth(0);
  Set<dim> expected = expectedSet<dim>(start, [&](const Coords<dim>& q) {
    bool all = true;
    forEachNeighbour<dim>(q, [&](const Coords<dim>& n) {
      // Neighbours outside the grid are skipped, so the grid's edge alone does not erode a pixel.
      if (inGrid<dim>(start, n)) all = all && n[0] < width && bitAt<dim>(start, n);
    });
    return all;
  });
  // Two complements restore the bits, and the first one raises the actual width to the padded
  // width. The pair therefore changes nothing but the width.
  expected.complement(false).complement(true);
  return expected;
}

template <int dim>
void checkMorphology(const Coords<dim>& sizes, double density) {
  SCOPED_TRACE(testing::Message() << "dimension " << dim << " density " << density);
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const Set<dim> start = randomSet<dim>(sizes, density, seed);
    Set<dim> dilated(start);
    EXPECT_EQ(&dilated.dilate(), &dilated);
    expectSameSet<dim>(dilated, referenceDilation<dim>(start));

    Set<dim> eroded(start);
    EXPECT_EQ(&eroded.erode(), &eroded);
    expectSameSet<dim>(eroded, referenceErosion<dim>(start));
    EXPECT_EQ(eroded.getActualWidth(0), eroded.getPaddedBitWidth()[0]);
  }
}

// Random sets reach every face of the grid, so that a neighbourhood that left the word
// array would show here (and under the address sanitizer).
TEST(EuclBitSetSetOpsTest, DilationAndErosionAgainstEveryPosition) {
  // The sizes vary the row end: 32 columns leave no spare bit, 31 leave one, and 10 leave 22. The
  // last case has an axis of size 1, where both neighbours along that axis fall outside the grid.
  checkMorphology<2>({10, 5}, 0.2);
  checkMorphology<2>({10, 5}, 0.9);
  checkMorphology<2>({32, 4}, 0.95);
  checkMorphology<2>({70, 3}, 0.1);
  checkMorphology<3>({40, 3, 4}, 0.15);
  checkMorphology<3>({31, 4, 3}, 0.9);
  checkMorphology<4>({5, 3, 4, 3}, 0.3);
  checkMorphology<6>({3, 2, 3, 2, 1, 3}, 0.5);
}

TEST(EuclBitSetSetOpsTest, DilationOfOnePixelAndErosionOfAFullBox) {
  const int sizes[] = {5, 5};
  Set2 dot(sizes, true);
  dot.setPixel({{2, 2}});
  dot.dilate();
  Set2 square(sizes, true);
  square.fillBox({{1, 1}}, {{3, 3}});
  expectSameSet<2>(dot, square);

  const int full[] = {32, 5};
  Set2 set(full, true);
  set.fillBox({{0, 0}}, {{31, 4}});
  Set2 eroded(set);
  eroded.erode();
  // A full set without spare bits must come through unchanged, since missing neighbours beyond the
  // edge do not count.
  expectSameSet<2>(eroded, set);

  set.clearPixel({{10, 2}});
  set.erode();
  Set2 expected(full, true);
  expected.fillBox({{0, 0}}, {{31, 4}});
  // The cleared pixel (10, 2) is a neighbour of the nine pixels in columns 9 to 11 and rows 1 to
  // 3, so these are lost.
  for (int y = 1; y <= 3; ++y) {
    for (int x = 9; x <= 11; ++x) expected.clearPixel({{x, y}});
  }
  expectSameSet<2>(set, expected);
}

// A pixel in the last column of a row with spare bits is eroded; the spare bits stay 0.
TEST(EuclBitSetSetOpsTest, ErosionTreatsSpareBitsAsUnset) {
  const int sizes[] = {10, 5};
  Set2 set(sizes, true);
  set.fillBox({{0, 0}}, {{9, 4}});
  set.erode();
  Set2 expected(sizes, true);
  // Column 9 goes because its neighbour in column 10 is a spare bit that is 0. Rows 0 and 4 stay,
  // as nothing beyond them counts.
  expected.fillBox({{0, 0}}, {{8, 4}});
  expected.complement(false).complement(true);
  expectSameSet<2>(set, expected);
}

}  // namespace
