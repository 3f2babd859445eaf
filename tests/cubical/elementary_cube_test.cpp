/*
 * Checks how intervals and cubes are encoded, read, written, ordered and split into faces. An
 * interval is one integer code: even 2k is the point [k,k] and odd 2k + 1 the segment [k,k+1]; a
 * cube is one code per axis. Many cases build a cube with cubeFromText and read it back with
 * textOf or codesOf, so a fault in the reader or writer can also surface in the order and boundary
 * tests. The boundary tests gather faces in a map from cube to coefficient, or in a plain list.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cubical/elementary_cube.h"

namespace {

std::string textOf(const ElementaryCube& cube) {
  std::ostringstream out;
  out << cube;
  return out.str();
}

std::vector<int> codesOf(const ElementaryCube& cube) {
  std::vector<int> codes;
  for (int i = 0; i < cube.embDim(); ++i) codes.push_back(cube.code(i));
  return codes;
}

// Malformed text makes the extraction throw, so a mistyped literal ends the test instead of
// yielding an empty cube.
ElementaryCube cubeFromText(const std::string& text) {
  std::istringstream in(text);
  ElementaryCube cube;
  in >> cube;
  return cube;
}

// The lower end is code / 2 rounded down, not towards zero: -5 gives -3 and upper end -2, where
// plain integer division would give -2 as the lower end.
TEST(ElementaryInterval, DecodesCodesIncludingNegativeOnes) {
  struct Case { int code, lower, upper; bool degenerate; };
  for (const Case& c : std::vector<Case>{
           {4, 2, 2, true}, {7, 3, 4, false}, {0, 0, 0, true}, {-1, -1, 0, false},
           {-4, -2, -2, true}, {-5, -3, -2, false}}) {
    const ElementaryInterval interval(c.code);
    EXPECT_EQ(interval.lowerEnd(), c.lower) << c.code;
    EXPECT_EQ(interval.upperEnd(), c.upper) << c.code;
    EXPECT_EQ(interval.isDegenerate(), c.degenerate) << c.code;
  }
}

// Several spellings share one code: "[2]" and "[2,2]" both read as 4, and a point is written with
// both ends. Whitespace is accepted between tokens.
TEST(ElementaryInterval, ReadsAndWritesText) {
  struct Case { const char* text; int code; const char* written; };
  for (const Case& c : std::vector<Case>{{"[2]", 4, "[2,2]"},
                                         {"[2,2]", 4, "[2,2]"},
                                         {"[-1,0]", -1, "[-1,0]"},
                                         {"[-3,-2]", -5, "[-3,-2]"},
                                         {" [ 3 , 4 ] ", 7, "[3,4]"},
                                         {"[\n-7\t]", -14, "[-7,-7]"}}) {
    std::istringstream in(c.text);
    ElementaryInterval interval;
    in >> interval;
    EXPECT_EQ(interval.code(), c.code) << c.text;
    std::ostringstream out;
    out << interval;
    EXPECT_EQ(out.str(), c.written) << c.text;
  }
}

// The message depends on where reading stops: before the bracket, after the first number, at the
// second number, or at the closing bracket. Ends that are too large are refused even for a
// well-formed point, since the code has to hold twice the end.
TEST(ElementaryInterval, MalformedTextThrowsExactMessageAndKeepsValue) {
  const std::string prefix = "ElementaryInterval::operator>>: ";
  struct Case { const char* text; const char* message; };
  for (const Case& c : std::vector<Case>{
           {"[3,5]", "Non elementary interval found"},
           {"[3,2]", "Non elementary interval found"},
           {"[3,]", "Non elementary interval found"},
           {"[0,x]", "Non elementary interval found"},   // unreadable upper end is not 0
           {"[-1,x]", "Non elementary interval found"},  // nor lower + 1
           {"[2147483647,2147483648]", "Non elementary interval found"},
           {"(3,4)", "Failed to read '['"},
           {"", "Failed to read '['"},
           {"[3;4]", "Failed to read ',' or ']'"},
           {"[x]", "Failed to read ',' or ']'"},
           {"[3", "Failed to read ',' or ']'"},
           {"[3,4)", "Failed to read ']'"},
           {"[3,4", "Failed to read ']'"},
           {"[1073741823,1073741823]", "Interval end out of range"},
           {"[-1073741823]", "Interval end out of range"}}) {
    std::istringstream in(c.text);
    // Code 9 is [4,5], which none of the texts describes, so a partly stored result would be
    // noticed.
    ElementaryInterval interval(9);
    try {
      in >> interval;
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const std::ios_base::failure& e) {
      EXPECT_EQ(e.what(), prefix + c.message) << c.text;
    }
    EXPECT_EQ(interval.code(), 9) << c.text;
  }
}

TEST(ElementaryCube, ConstructorsGiveCodesAndDimensions) {
  // A corner alone means a segment on each axis, so 3 becomes 2 * 3 + 1 = 7 and -2 becomes -3.
  const int corner[] = {3, -2};
  const ElementaryCube full(corner, 2);
  EXPECT_EQ(codesOf(full), (std::vector<int>{7, -3}));
  EXPECT_EQ(textOf(full), "[3,4]x[-2,-1]");
  EXPECT_EQ(full.ownDim(), 2);
  EXPECT_EQ(ElementaryCube(std::vector<int>{3, -2}), full);

  const int lower[] = {0, 2, -1};
  // False makes the axis a point, which does not count towards ownDim: three axes, two of them
  // segments.
  const bool segment[] = {true, false, true};
  const ElementaryCube mixed(lower, segment, 3);
  EXPECT_EQ(textOf(mixed), "[0,1]x[2,2]x[-1,0]");
  EXPECT_EQ(mixed.ownDim(), 2);

  EXPECT_EQ(ElementaryCube().embDim(), 0);
  EXPECT_EQ(textOf(ElementaryCube()), "");
}

TEST(ElementaryCube, CopiesAreIndependent) {
  ElementaryCube a(std::vector<int>{1, 2});
  ElementaryCube b(a);
  ElementaryCube c;
  c = a;
  // The new value has a different number of axes, so copies sharing storage with a would change in
  // both length and content.
  a = ElementaryCube(std::vector<int>{5});
  EXPECT_EQ(textOf(b), "[1,2]x[2,3]");
  EXPECT_EQ(textOf(c), "[1,2]x[2,3]");
  EXPECT_EQ(textOf(a), "[5,6]");
}

TEST(ElementaryCube, CornerOutsideRepresentableRangeThrows) {
  // A corner x stands for [x,x+1], so maxEnd itself is already too large here: its upper end would
  // lie beyond the limit.
  for (int x : {ElementaryInterval::maxEnd, ElementaryInterval::minEnd - 1, 2147483647}) {
    EXPECT_THROW(ElementaryCube(std::vector<int>{0, x}), std::out_of_range) << x;
  }
  const ElementaryCube top(std::vector<int>{ElementaryInterval::maxEnd - 1});
  // As a point maxEnd is still allowed, which lets the topmost segment have its upper face.
  EXPECT_EQ(ElementaryCube(top, 0, true).code(0), 2 * ElementaryInterval::maxEnd);
}

// On a segment the flag picks the lower or upper end, so code 7 becomes 6 or 8. On a point, false
// leaves the axis as it is and true moves it to the next point, so code 4 becomes 6.
TEST(ElementaryCube, FaceConstructorOnSegmentAndPointAxes) {
  const ElementaryCube cube = cubeFromText("[3,4]x[2,2]");
  EXPECT_EQ(textOf(ElementaryCube(cube, 0, false)), "[3,3]x[2,2]");
  EXPECT_EQ(textOf(ElementaryCube(cube, 0, true)), "[4,4]x[2,2]");
  EXPECT_EQ(textOf(ElementaryCube(cube, 1, false)), "[3,4]x[2,2]");
  EXPECT_EQ(textOf(ElementaryCube(cube, 1, true)), "[3,4]x[3,3]");
  EXPECT_EQ(textOf(cube), "[3,4]x[2,2]");
}

TEST(ElementaryCube, ReaderStopsAtFirstNonSeparator) {
  std::istringstream in("[0,1] x [2,3],[4,5]");
  ElementaryCube cube;
  in >> cube;
  EXPECT_EQ(codesOf(cube), (std::vector<int>{1, 5}));
  // The character that ends the cube has to stay in the stream for the caller.
  EXPECT_EQ(in.get(), ',');

  std::istringstream atEnd("[0,1]x[2]");
  atEnd >> cube;
  EXPECT_EQ(codesOf(cube), (std::vector<int>{1, 4}));
  // Looking for another separator runs into the end of the text, so the stream is left failed
  // although the cube was read completely. A caller cannot take fail() after the extraction as a
  // sign of bad input.
  EXPECT_TRUE(atEnd.eof());
  EXPECT_TRUE(atEnd.fail());
}

TEST(ElementaryCube, ReaderFailureKeepsPreviousValue) {
  ElementaryCube cube(std::vector<int>{7, 8});
  // The first factor is valid and only the second is not, so the target may be assigned only once
  // the whole product has been read.
  std::istringstream in("[0,1]x[2,4]");
  EXPECT_THROW(in >> cube, std::ios_base::failure);
  EXPECT_EQ(textOf(cube), "[7,8]x[8,9]");
}

TEST(ElementaryCube, TextRoundTrips) {
  for (const char* text : {"[0,1]", "[-3,-2]x[5,5]x[0,1]", "[1,2]x[1,2]x[1,2]x[1,2]x[-9,-9]"}) {
    EXPECT_EQ(textOf(cubeFromText(text)), text);
  }
}

// Codes are compared axis by axis, so a point sorts just before the segment starting there: [0,0]
// is 0 and [0,1] is 1. Equal cubes must not be less than each other, or std::map could not use
// them as keys.
TEST(ElementaryCube, OrderIsLexicographicOverCodes) {
  struct Case { const char* a; const char* b; bool less; };
  for (const Case& c : std::vector<Case>{{"[0,1]x[5,6]", "[1,2]x[0,1]", true},
                                         {"[1,2]x[0,1]", "[0,1]x[5,6]", false},
                                         {"[0,0]x[0,1]", "[0,1]x[0,0]", true},
                                         {"[-1,0]x[0,0]", "[0,0]x[0,0]", true},
                                         {"[2,3]x[2,3]", "[2,3]x[2,3]", false}}) {
    EXPECT_EQ(cubeFromText(c.a) < cubeFromText(c.b), c.less) << c.a << " < " << c.b;
  }
}

TEST(ElementaryCube, BoundaryChainOfSquareSegmentAndPoint) {
  std::map<ElementaryCube, int> chain;
  cubeFromText("[0,1]x[0,1]").boundary(chain);
  // Along the first segment axis the lower face gets -1 and the upper +1. Each further segment
  // axis flips both signs, hence +1 and -1 on the second.
  const std::map<ElementaryCube, int> square{{cubeFromText("[0,0]x[0,1]"), -1},
                                             {cubeFromText("[1,1]x[0,1]"), 1},
                                             {cubeFromText("[0,1]x[0,0]"), 1},
                                             {cubeFromText("[0,1]x[1,1]"), -1}};
  EXPECT_EQ(chain, square);

  // A face already in the chain, upper or lower, keeps its coefficient.
  std::map<ElementaryCube, int> segment{{cubeFromText("[3,3]x[7,7]"), 5}};
  cubeFromText("[2,3]x[7,7]").boundary(segment);
  const std::map<ElementaryCube, int> expected{{cubeFromText("[2,2]x[7,7]"), -1},
                                               {cubeFromText("[3,3]x[7,7]"), 5}};
  EXPECT_EQ(segment, expected);
  std::map<ElementaryCube, int> lowerKept{{cubeFromText("[2,2]x[7,7]"), 5}};
  cubeFromText("[2,3]x[7,7]").boundary(lowerKept);
  const std::map<ElementaryCube, int> lowerExpected{{cubeFromText("[2,2]x[7,7]"), 5},
                                                    {cubeFromText("[3,3]x[7,7]"), 1}};
  EXPECT_EQ(lowerKept, lowerExpected);

  std::map<ElementaryCube, int> point;
  cubeFromText("[1,1]x[2,2]").boundary(point);
  EXPECT_TRUE(point.empty());
}

// Independent check of the signs: the boundary of a boundary vanishes.
TEST(ElementaryCube, BoundaryOfBoundaryIsZero) {
  // The middle text has a point between its segments. Signs must alternate over segment axes only;
  // alternating by axis position would leave nonzero sums there.
  for (const char* text : {"[0,1]x[0,1]x[0,1]", "[0,1]x[4,4]x[2,3]", "[0,1]x[0,1]x[0,1]x[0,1]"}) {
    std::map<ElementaryCube, int> first;
    cubeFromText(text).boundary(first);
    std::map<ElementaryCube, int> second;
    for (const auto& [face, coefficient] : first) {
      // Each face gets a fresh map, because boundary leaves the coefficient of a face already
      // present unchanged. Contributions from different faces are added by hand below, which is
      // where they cancel.
      std::map<ElementaryCube, int> faceBoundary;
      face.boundary(faceBoundary);
      for (const auto& [edge, c] : faceBoundary) second[edge] += coefficient * c;
    }
    // Without this, a boundary that produced no faces would pass the loop below unchecked.
    ASSERT_FALSE(second.empty()) << text;
    for (const auto& entry : second) EXPECT_EQ(entry.second, 0) << text << " at " << textOf(entry.first);
  }
}

// The list is extended, not cleared, so [9,9] stays in front. Faces follow in axis order, and the
// point axis contributes none.
TEST(ElementaryCube, BoundaryFacesAppendLowerThenUpper) {
  std::vector<ElementaryCube> faces{cubeFromText("[9,9]")};
  cubeFromText("[0,1]x[2,2]x[4,5]").boundary(faces);
  std::vector<std::string> texts;
  for (const ElementaryCube& f : faces) texts.push_back(textOf(f));
  EXPECT_EQ(texts, (std::vector<std::string>{"[9,9]", "[0,0]x[2,2]x[4,5]", "[1,1]x[2,2]x[4,5]",
                                             "[0,1]x[2,2]x[4,4]", "[0,1]x[2,2]x[5,5]"}));
}

}  // namespace
