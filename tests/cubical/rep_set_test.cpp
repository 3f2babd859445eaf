/*
 * Exercises the text form, the set algebra and the box queries of a set of elementary cubes.
 * Expected sets are built by parsing single cubes and inserting them straight into elements, so
 * they do not depend on the set reader under test. The reader tests compare the elements, the
 * error text and what is left on the stream, because a failed read keeps the cubes taken so far.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cubical/elementary_cube.h"

namespace {

using CubeSet = RepSet<ElementaryCube>;

// Equal cubes collapse into one element, and nothing here checks that the cubes share an embedding
// dimension.
CubeSet setOf(const std::vector<std::string>& cubes) {
  CubeSet set;
  for (const std::string& text : cubes) {
    std::istringstream in(text);
    ElementaryCube cube;
    in >> cube;
    set.elements.insert(cube);
  }
  return set;
}

std::string textOf(const CubeSet& set) {
  std::ostringstream out;
  out << set;
  return out.str();
}

TEST(RepSetText, WriterListsCubesInOrderOnePerLine) {
  // The cubes are given in reverse, so the output order must come from the container and not from
  // insertion.
  EXPECT_EQ(textOf(setOf({"[1,2]x[0,1]", "[0,1]x[0,1]"})), "{\n  [0,1]x[0,1],\n  [1,2]x[0,1]\n}\n");
  EXPECT_EQ(textOf(setOf({"[0,1]"})), "{\n  [0,1]\n}\n");
  EXPECT_EQ(textOf(CubeSet()), "{\n}\n");
}

TEST(RepSetText, WriterOutputReadsBack) {
  for (const CubeSet& set : {CubeSet(), setOf({"[0,1]x[2,3]"}),
                             setOf({"[0,1]x[0,1]x[0,0]", "[-4,-3]x[1,2]x[7,8]", "[5,5]x[5,5]x[5,6]"})}) {
    std::istringstream in(textOf(set));
    CubeSet back;
    in >> back;
    EXPECT_EQ(back.elements, set.elements) << textOf(set);
  }
}

TEST(RepSetText, ReaderAcceptsBracedCommaSeparatedCubes) {
  struct Case { const char* text; std::vector<std::string> cubes; };
  // A lone number is a degenerate interval, so [2] reads as [2,2], and a cube listed twice counts
  // once.
  for (const Case& c : std::vector<Case>{
           {"{[0,1]}", {"[0,1]"}},
           {"{ [0,1] , [0,1] }", {"[0,1]"}},
           {"{[0,1]x[0,1], [1,2]x[0,1]}", {"[0,1]x[0,1]", "[1,2]x[0,1]"}},
           {"\n{\n  [2]x[0,1]\n ,[1,2] x [3] }", {"[2,2]x[0,1]", "[1,2]x[3,3]"}},
           {"{}", {}},
           {"  {\n}", {}}}) {
    std::istringstream in(c.text);
    CubeSet set;
    in >> set;
    EXPECT_EQ(set.elements, setOf(c.cubes).elements) << c.text;
  }
}

TEST(RepSetText, ReaderAddsToExistingElements) {
  struct Case { const char* text; std::vector<std::string> cubes; };
  // Reading stops right after the closing brace, which leaves "rest" for the next read. Empty
  // braces do not clear what the set already held.
  for (const Case& c : std::vector<Case>{{"{[0,1],[5,6]} rest", {"[0,1]", "[5,6]"}}, {"{} rest", {"[5,6]"}}}) {
    CubeSet set = setOf({"[5,6]"});
    std::istringstream in(c.text);
    in >> set;
    EXPECT_EQ(set.elements, setOf(c.cubes).elements) << c.text;
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "rest") << c.text;
  }
}

TEST(RepSetText, ReaderFailures) {
  const std::string brace = "operator>>(std::istream&,RepSet<ESET>&): '{' expected";
  const std::string closing = "operator>>(std::istream&,RepSet<ESET>&): '}' or ',' expected";
  const std::string bracket = "ElementaryInterval::operator>>: Failed to read '['";
  struct Case {
    const char* text;
    std::string message;
    std::vector<std::string> kept;  // elements inserted before the failure
    int nextChar;                    // what the stream yields next
  };
  // The next character shows how much was consumed. A wrong character where '{', '}' or ',' is due
  // stays on the stream, with blanks before it skipped, as in "{[0,1] [1,2]}". In "{,}" the comma
  // is already gone when the interval reader reports its failure, which leaves '}'.
  for (const Case& c : std::vector<Case>{
           {"[0,1]", brace, {}, '['},
           {"", brace, {}, EOF},
           {"{[0,1];", closing, {"[0,1]"}, ';'},
           {"{[0,1]", closing, {"[0,1]"}, EOF},
           {"{[0,1] [1,2]}", closing, {"[0,1]"}, '['},
           {"{[0,1],", bracket, {"[0,1]"}, EOF},
           {"{", bracket, {}, EOF},
           {"{,}", bracket, {}, '}'}}) {
    std::istringstream in(c.text);
    CubeSet set;
    try {
      in >> set;
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
    EXPECT_EQ(set.elements, setOf(c.kept).elements) << c.text;
    // With error bits still set, get() would return EOF whatever character comes next.
    in.clear();
    EXPECT_EQ(in.get(), c.nextChar) << c.text;
  }
}

TEST(RepSetText, MixedEmbeddingDimensionsThrowEmbDimException) {
  // The third cube is two-dimensional after two one-dimensional ones, so it is rejected while the
  // first two stay in the set.
  std::istringstream in("{[0,1],[2,3],[0,1]x[0,1]}");
  CubeSet set;
  try {
    in >> set;
    ADD_FAILURE();
  } catch (const EmbDimException& e) {
    EXPECT_STREQ(e.what(), "operator>>(std::istream&,RepSet<ESET>&): inconsistent embedding dimension found on input!");
  }
  EXPECT_EQ(set.elements, setOf({"[0,1]", "[2,3]"}).elements);
}

TEST(RepSetAlgebra, DifferenceIntersectionUnionAndSubset) {
  const CubeSet a = setOf({"[0,1]", "[1,2]"});
  const CubeSet b = setOf({"[1,2]", "[2,3]"});
  EXPECT_EQ((a - b).elements, setOf({"[0,1]"}).elements);
  EXPECT_EQ((a * b).elements, setOf({"[1,2]"}).elements);
  EXPECT_EQ((a + b).elements, setOf({"[0,1]", "[1,2]", "[2,3]"}).elements);
  EXPECT_EQ(a.elements, setOf({"[0,1]", "[1,2]"}).elements);

  CubeSet c = a;
  c -= b;
  EXPECT_EQ(c.elements, (a - b).elements);
  c = a;
  c *= b;
  EXPECT_EQ(c.elements, (a * b).elements);

  EXPECT_TRUE(CubeSet().isSubsetOf(a));
  EXPECT_TRUE(CubeSet().isSubsetOf(CubeSet()));
  EXPECT_TRUE((a * b).isSubsetOf(a));
  EXPECT_TRUE(a.isSubsetOf(a + b));
  EXPECT_FALSE(a.isSubsetOf(b));
  EXPECT_FALSE(b.isSubsetOf(a));
}

TEST(RepSetAlgebra, OperationsWithItself) {
  CubeSet a = setOf({"[0,1]", "[1,2]", "[4,5]"});
  const CubeSet original = a;
  // Both operands are the same object here, so an operator that erases from the left while walking
  // the right would be changing the container it walks.
  a *= a;
  EXPECT_EQ(a.elements, original.elements);
  a -= a;
  EXPECT_TRUE(a.elements.empty());
}

TEST(RepSetBoxes, EnclosingAndBoundingBox) {
  const CubeSet set = setOf({"[0,1]x[2,2]", "[3,4]x[5,6]"});
  int lo[2] = {}, hi[2] = {};
  // The two boxes share the lower corner but differ in the upper one. The enclosing box takes the
  // largest right endpoints, (4, 6), while the bounding box ends one lower on each axis, at (3,
  // 5).
  set.enclosingBox(lo, hi);
  EXPECT_EQ(std::vector<int>(lo, lo + 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(std::vector<int>(hi, hi + 2), (std::vector<int>{4, 6}));
  set.boundingBox(lo, hi);
  EXPECT_EQ(std::vector<int>(lo, lo + 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(std::vector<int>(hi, hi + 2), (std::vector<int>{3, 5}));

  const CubeSet negative = setOf({"[-3,-2]x[4,5]", "[0,1]x[-7,-7]"});
  negative.enclosingBox(lo, hi);
  EXPECT_EQ(std::vector<int>(lo, lo + 2), (std::vector<int>{-3, -7}));
  EXPECT_EQ(std::vector<int>(hi, hi + 2), (std::vector<int>{1, 5}));
  negative.boundingBox(lo, hi);
  EXPECT_EQ(std::vector<int>(hi, hi + 2), (std::vector<int>{0, 4}));

  // An empty set writes nothing to the arrays, so a caller must initialise them or check for
  // emptiness first.
  int untouchedLo[2] = {11, 12}, untouchedHi[2] = {13, 14};
  CubeSet().enclosingBox(untouchedLo, untouchedHi);
  CubeSet().boundingBox(untouchedLo, untouchedHi);
  EXPECT_EQ(std::vector<int>(untouchedLo, untouchedLo + 2), (std::vector<int>{11, 12}));
  EXPECT_EQ(std::vector<int>(untouchedHi, untouchedHi + 2), (std::vector<int>{13, 14}));
}

}  // namespace
