/*
 * Checks the geometry and pixels that come out of reading cube sets written in several text
 * notations. Helpers turn a list of corners into interval, line or tuple text, operator>> parses
 * it into a bit set, and sizesOf and pixelsOf read the result back for comparison. Without a
 * stated box the set spans the bounding box of the corners and its pixels count from the lowest
 * corner; with one, coordinates stay as written. The typed tests run in dimensions 2, 3 and 14,
 * while the planar ones pin literal texts, stream positions, long lines and progress output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/cubfile/cubfile_test_support.h"

namespace {

using cubfile_test::Pixel;
using cubfile_test::pixelsOf;
using cubfile_test::readText;
using cubfile_test::Set;
using cubfile_test::sizesOf;

// Three cubes spread over two words of axis 0, the others axes 0 or 1 (plus `shift` on
// axis 1), and the first cube once more.
template <int dim>
std::vector<Pixel<dim>> sampleCorners(int shift) {
  // In the plane with shift 0 this gives (0,1), (33,0), (40,1) and (0,1) again. Axis 0 then has
  // size 41, which needs a second 32-bit word, and axis 1 takes both of its values.
  std::vector<Pixel<dim>> corners(3);
  for (int i = 0; i < dim; ++i) {
    corners[0][i] = i == 0 ? 0 : i % 2;
    corners[1][i] = i == 0 ? 33 : (i + 1) % 2;
    corners[2][i] = i == 0 ? 40 : 1;
  }
  // The shift comes before the first corner is repeated, so the repeat stays an exact duplicate.
  // It needs dim to be at least 2.
  for (Pixel<dim>& c : corners) c[1] += shift;
  corners.push_back(corners[0]);
  return corners;
}

// Callers must name dim: the size parameter of std::array is a size_t, so an int dim cannot be
// deduced from the argument.
template <int dim, typename Write>
std::string joined(const std::vector<Pixel<dim>>& corners, Write write) {
  std::ostringstream text;
  for (const Pixel<dim>& c : corners) write(text, c);
  return text.str();
}

template <int dim>
std::string tupleText(const std::vector<Pixel<dim>>& corners) {
  return joined<dim>(corners, [](std::ostream& out, const Pixel<dim>& c) {
    out << '(';
    for (int i = 0; i < dim; ++i) out << (i ? "," : "") << c[i];
    out << ")\n";
  });
}

template <int dim>
std::string lineText(const std::vector<Pixel<dim>>& corners) {
  return joined<dim>(corners, [](std::ostream& out, const Pixel<dim>& c) {
    for (int i = 0; i < dim; ++i) out << (i ? " " : "") << c[i];
    out << "\n";
  });
}

// Writes each cube as a product of unit intervals, so corner (5,-3) becomes [5,6]x[-3,-2]. The
// corner list must not be empty, since substr(1) would throw on an empty string.
template <int dim>
std::string repSetText(const std::vector<Pixel<dim>>& corners) {
  std::string text = joined<dim>(corners, [](std::ostream& out, const Pixel<dim>& c) {
    out << ", ";
    for (int i = 0; i < dim; ++i) out << (i ? "x" : "") << '[' << c[i] << ',' << c[i] + 1 << ']';
  });
  // Only the leading comma is dropped; the space after it stays, so the text also has a blank
  // behind the opening brace.
  return "{" + text.substr(1) + "}";
}

template <int dim>
std::string headers(const std::vector<int>& box) {
  std::string text = "d " + std::to_string(dim) + "\n";
  // An empty box leaves just the dimension line, which makes the reader work out the sizes from
  // the tuples.
  if (!box.empty()) {
    text += "b";
    for (int s : box) text += " " + std::to_string(s);
    text += "\n";
  }
  return text;
}

// What the bounding-box forms give: sizes of the bounding box, pixels relative to it.
template <int dim>
void expectBoundingBoxSet(const Set<dim>& set, const std::vector<Pixel<dim>>& corners) {
  // Starting from the first corner rather than from zero keeps all-negative or all-positive
  // coordinates right; the list must therefore hold at least one corner.
  Pixel<dim> lo = corners[0], hi = corners[0];
  for (const Pixel<dim>& c : corners) {
    for (int i = 0; i < dim; ++i) {
      lo[i] = std::min(lo[i], c[i]);
      hi[i] = std::max(hi[i], c[i]);
    }
  }
  Pixel<dim> sizes{};
  // Both ends count: corners at 0 and 40 give size 41.
  for (int i = 0; i < dim; ++i) sizes[i] = hi[i] - lo[i] + 1;
  std::set<Pixel<dim>> expected;
  // Each corner is copied because it is moved to the box origin before insertion. The set folds
  // the repeated corner into one pixel.
  for (Pixel<dim> c : corners) {
    for (int i = 0; i < dim; ++i) c[i] -= lo[i];
    expected.insert(c);
  }
  EXPECT_EQ(sizesOf<dim>(set), sizes);
  // Exact equality also catches stray bits in row padding, since pixelsOf reports those with an
  // axis-0 coordinate at or beyond the size.
  EXPECT_EQ(pixelsOf<dim>(set), expected);
}

template <typename T>
class CubfileForms : public ::testing::Test {};
using Dimensions =
    ::testing::Types<std::integral_constant<int, 2>, std::integral_constant<int, 3>, std::integral_constant<int, 14>>;
TYPED_TEST_SUITE(CubfileForms, Dimensions);

TYPED_TEST(CubfileForms, RepSetFormSpansTheBoundingBox) {
  constexpr int dim = TypeParam::value;
  // The shift of -5 puts axis 1 at -5 and -4, so negative interval ends must be parsed and then
  // moved to 0 and 1.
  const auto corners = sampleCorners<dim>(-5);
  expectBoundingBoxSet<dim>(readText<dim>("; cube set\n  " + repSetText<dim>(corners)), corners);
}

TYPED_TEST(CubfileForms, LineFormSpansTheBoundingBox) {
  constexpr int dim = TypeParam::value;
  const auto corners = sampleCorners<dim>(3);
  expectBoundingBoxSet<dim>(readText<dim>(lineText<dim>(corners)), corners);
}

TYPED_TEST(CubfileForms, LineFormWithCommentsAndTrailingText) {
  constexpr int dim = TypeParam::value;
  const auto corners = sampleCorners<dim>(0);
  std::string text = "# corners\n\n";
  for (const Pixel<dim>& c : corners) {
    // Cutting off the newline puts the comment on the same line as the numbers, so the reader has
    // to stop at the semicolon and still accept the corner.
    text += lineText<dim>({c}).substr(0, lineText<dim>({c}).size() - 1) + "  ; the cube\n% more\n";
  }
  // The letter e ends the list, so the 1 and 2 behind it must not become another corner.
  std::istringstream in(text + "end 1 2\n");
  Set<dim> set;
  in >> set;
  expectBoundingBoxSet<dim>(set, corners);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "nd");  // the letter that ended the list is consumed
}

TYPED_TEST(CubfileForms, TupleFormWithoutBoxSpansTheBoundingBox) {
  constexpr int dim = TypeParam::value;
  const auto corners = sampleCorners<dim>(-5);
  // The tuples must read alike with no header, with a dimension line alone, and after a title line
  // that carries no data.
  for (const std::string& header : {std::string(), headers<dim>({}), std::string("A title line\n")}) {
    std::istringstream in(header + tupleText<dim>(corners));
    Set<dim> set;
    in >> set;
    expectBoundingBoxSet<dim>(set, corners);
    EXPECT_TRUE(in.eof()) << header;
  }
}

TYPED_TEST(CubfileForms, TupleFormWithBoxKeepsCoordinates) {
  constexpr int dim = TypeParam::value;
  const auto corners = sampleCorners<dim>(0);
  std::vector<int> box(dim, 2);
  // 45 is larger than the 41 the corners span, so a reader that ignored the stated box would fail
  // on the sizes.
  box[0] = 45;
  const Set<dim> set = readText<dim>(headers<dim>(box) + tupleText<dim>(corners));
  Pixel<dim> sizes{};
  std::copy(box.begin(), box.end(), sizes.begin());
  EXPECT_EQ(sizesOf<dim>(set), sizes);
  EXPECT_EQ(pixelsOf<dim>(set), std::set<Pixel<dim>>(corners.begin(), corners.end()));
}

TYPED_TEST(CubfileForms, TupleFormWithCommentsBetweenTokens) {
  constexpr int dim = TypeParam::value;
  const auto corners = sampleCorners<dim>(-2);
  std::string text = "; header follows\nd ; dim\n" + std::to_string(dim) + "\n";
  for (const Pixel<dim>& c : corners) {
    text += "# next\n (";
    // A comment before each comma and before the closing parenthesis splits every tuple over
    // several lines, so line ends must not finish a tuple.
    for (int i = 0; i < dim; ++i) text += (i ? " % sep\n , " : "") + std::to_string(c[i]);
    text += " ; end\n )\n";
  }
  expectBoundingBoxSet<dim>(readText<dim>(text + "; trailing comment"), corners);
}

TYPED_TEST(CubfileForms, BoxHeaderWithoutTuplesGivesEmptySetOfThatGeometry) {
  constexpr int dim = TypeParam::value;
  std::vector<int> box(dim, 1);
  box[0] = 2;
  const Set<dim> set = readText<dim>(headers<dim>(box));
  Pixel<dim> sizes{};
  std::copy(box.begin(), box.end(), sizes.begin());
  EXPECT_EQ(sizesOf<dim>(set), sizes);
  EXPECT_TRUE(pixelsOf<dim>(set).empty());
}

struct TwoDimCase {
  const char* text;
  Pixel<2> sizes;
  std::set<Pixel<2>> pixels;
};

TEST(CubfileForms2, Examples) {
  // In the third case the corners (-1,-1) and (1,0) give sizes 1+1+1 = 3 and 0+1+1 = 2, and the
  // second corner moves to (2,1). Interval cubes count by their lower ends, so [5,6]x[-3,-2] is a
  // single pixel.
  for (const TwoDimCase& c : std::vector<TwoDimCase>{
           {"d 2\nb 3 3\n(0,0)\n(2,2)\n", {3, 3}, {{0, 0}, {2, 2}}},
           {"(5,7)\n(6,9)\n", {2, 3}, {{0, 0}, {1, 2}}},
           {"(-1,-1) (1,0)", {3, 2}, {{0, 0}, {2, 1}}},
           {"dim=2 (4,4)", {1, 1}, {{0, 0}}},
           {"d 2 b 0 3", {0, 3}, {}},
           {"d 2 b 2 2", {2, 2}, {}},
           {"(1,2)(1,2)(1,2)", {1, 1}, {{0, 0}}},
           {" ( 1 , 2 )\n( 3,4 ) ", {3, 3}, {{0, 0}, {2, 2}}},
           {"1 2\n3 4\n", {3, 3}, {{0, 0}, {2, 2}}},
           {"1 2\n1 2", {1, 1}, {{0, 0}}},
           {"  7\t0 , trailing text\n", {1, 1}, {{0, 0}}},
           {"{[5,6]x[-3,-2]}", {1, 1}, {{0, 0}}},
           {"{[0,1]x[0,1], [2,3]x[5,6]}", {3, 6}, {{0, 0}, {2, 5}}},
           {"{[-3,-2]x[4,5],[0,1]x[4,5]}", {4, 1}, {{0, 0}, {3, 0}}},
           // CRLF line ends, in every form and after a comment.
           {"d 2\r\nb 3 3\r\n(0,0)\r\n(2,2)\r\n", {3, 3}, {{0, 0}, {2, 2}}},
           {"; note\r\n(5,7)\r\n(6,9)\r\n", {2, 3}, {{0, 0}, {1, 2}}},
           {"1 2\r\n3 4 ; note\r\n5 6\r\n", {5, 5}, {{0, 0}, {2, 2}, {4, 4}}},
           {"{[0,1]x[0,1],\r\n [2,3]x[5,6]}\r\n", {3, 6}, {{0, 0}, {2, 5}}}}) {
    const Set<2> set = readText<2>(c.text);
    EXPECT_EQ(sizesOf<2>(set), c.sizes) << c.text;
    EXPECT_EQ(pixelsOf<2>(set), c.pixels) << c.text;
  }
}

TEST(CubfileForms2, RepSetFormStopsAfterClosingBrace) {
  std::istringstream in("{[0,1]x[0,1]} (9,9)");
  Set<2> set;
  in >> set;
  EXPECT_EQ(pixelsOf<2>(set), (std::set<Pixel<2>>{{0, 0}}));
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "(9,9)");
}

// The second pass of the tuple form starts where the first one did, not at the stream's start.
TEST(CubfileForms2, TupleFormRereadsFromItsEntryPosition) {
  std::istringstream in("(0,0) (50,50)\n(5,7)\n(6,9)\n");
  std::string consumed;
  // Moves past the first line. Its tuples (0,0) and (50,50) both lie outside the box of (5,7) and
  // (6,9), so they must not come back on the second pass.
  std::getline(in, consumed);
  Set<2> set;
  in >> set;
  EXPECT_EQ(sizesOf<2>(set), (Pixel<2>{2, 3}));
  EXPECT_EQ(pixelsOf<2>(set), (std::set<Pixel<2>>{{0, 0}, {1, 2}}));
}

TEST(CubfileForms2, LongLinesAreReadWhole) {
  // A number across character 255 and a comment longer than 255 characters.
  const std::string text = "0" + std::string(252, ' ') + "12345\n" + "1 1 ; " + std::string(400, 'x') + "\n2 2\n";
  const Set<2> set = readText<2>(text);
  // The digits of 12345 start at index 253 of the line, so a 255-character piece would end after
  // "12". Read whole, axis 1 runs from 1 to 12345, which is 12345 values.
  EXPECT_EQ(sizesOf<2>(set), (Pixel<2>{3, 12345}));
  EXPECT_EQ(pixelsOf<2>(set), (std::set<Pixel<2>>{{0, 12344}, {1, 0}, {2, 1}}));
}

TEST(CubfileForms2, ReadReplacesGeometryAndPixels) {
  // The first read leaves a 70 by 4 set with two pixels, so any size or bit surviving the second
  // read would show.
  Set<2> set = readText<2>("d 2 b 70 4 (69,3) (0,0)");
  std::istringstream in("(1,1)");
  in >> set;
  EXPECT_EQ(sizesOf<2>(set), (Pixel<2>{1, 1}));
  EXPECT_EQ(pixelsOf<2>(set), (std::set<Pixel<2>>{{0, 0}}));
}

std::string tuples(int n) {
  std::string text = "d 2 b 1 1\n";
  for (int i = 0; i < n; ++i) text += "(0,0)";
  return text;
}

// The line appears when a count of 100000 is completed, not before: 99999 tuples print nothing.
// All tuples name the same cell, so the set ends with one pixel however many are read.
TEST(CubfileForms2, ProgressLineEveryHundredThousandTuples) {
  struct Case { int tuples; std::string output; };
  for (const Case& c : std::vector<Case>{{99999, ""},
                                         {100000, "Read 1 * 100000 bytes \n"},
                                         {200000, "Read 1 * 100000 bytes \nRead 2 * 100000 bytes \n"}}) {
    ::testing::internal::CaptureStdout();
    const Set<2> set = readText<2>(tuples(c.tuples));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.tuples;
    EXPECT_EQ(pixelsOf<2>(set).size(), 1u);
  }
}

}  // namespace
