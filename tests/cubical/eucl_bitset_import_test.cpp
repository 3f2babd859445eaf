/*
 * Checks how bit sets of dimension 2 and 3 are built from sets of elementary cubes. One helper
 * makes full cubes from corner coordinates, the other parses interval products and can therefore
 * also give flat cubes. The tests compare widths and words with hand-computed values, show that a
 * translation of the cubes is lost on import, and pair unusable input with the exception type and
 * text it must raise.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cubical/elementary_cube.h"
#include "cubical/eucl_bitset.h"
#include "run/exceptions.h"
#include "tests/cubical/library_test_support.h"

namespace {

RepSet<ElementaryCube> cubesFromText(const std::string& text) {
  std::istringstream in(text);
  RepSet<ElementaryCube> cubes;
  in >> cubes;
  return cubes;
}

RepSet<ElementaryCube> fullCubes(const std::vector<std::vector<int>>& corners) {
  RepSet<ElementaryCube> cubes;
  for (const std::vector<int>& corner : corners) cubes.elements.insert(ElementaryCube(corner));
  return cubes;
}

TEST(EuclBitSetImportTest, CubesBecomePixelsOfTheirBoundingBox) {
  struct Case {
    std::vector<std::vector<int>> corners;
    std::vector<int> sizes;
    std::vector<unsigned> words;
  };
  // In the last case the smallest corner, (-1, 0), moves to the origin. So (-1, 0) and (0, 0)
  // become bits 0 and 1 of word 0, and (33, 1) becomes pixel (34, 1). A width of 35 takes two
  // words per row, which puts that pixel at bit 2 of word 3.
  const Case cases[] = {
      {{{5, -3}}, {1, 1}, {1}},
      {{{0, 0}, {2, 5}}, {3, 6}, {1, 0, 0, 0, 0, 4}},
      {{{-3, 4}, {0, 4}}, {4, 1}, {1 | 8}},
      {{{0, 0}, {33, 1}, {-1, 0}}, {35, 2}, {2 | 1, 0, 0, 1u << 2}},
  };
  for (const Case& c : cases) {
    const Set<2> set(fullCubes(c.corners));
    EXPECT_EQ(set.getActualWidth(0), c.sizes[0]);
    EXPECT_EQ(set.getActualWidth(1), c.sizes[1]);
    EXPECT_EQ(wordsOf<2>(set), std::vector<BitmapT::Word>(c.words.begin(), c.words.end()));
  }

  const Set<3> set3(fullCubes({{0, 0, 0}, {1, 2, 3}}));
  EXPECT_EQ(set3.getLength(), 12u);
  EXPECT_EQ(set3.words()[0], 1u);
  EXPECT_EQ(set3.words()[11], 2u);
  EXPECT_EQ(set3.cardinality(), 2);

  const Set<2> fromText(cubesFromText("{[5,6]x[-3,-2]}"));
  EXPECT_EQ(fromText.getLength(), 1u);
  EXPECT_EQ(fromText.words()[0], 1u);
}

TEST(EuclBitSetImportTest, TranslatedCubeSetsGiveEqualSets) {
  const Set<3> a(fullCubes({{0, 0, 0}, {4, 1, 2}, {2, 2, 0}}));
  const Set<3> b(fullCubes({{-10, 7, 100}, {-6, 8, 102}, {-8, 9, 100}}));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.getActualWidth(0), b.getActualWidth(0));
}

TEST(EuclBitSetImportTest, FailuresWithTheirTypesAndTexts) {
  const std::string embDimText = "EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube: incorrect embedding dimension";
  const std::string fullText = "EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube: not a full elementary cube";
  struct Case {
    RepSet<ElementaryCube> cubes;
    bool embDim;  // EmbDimException, else DimException
  };
  RepSet<ElementaryCube> mixed = fullCubes({{0, 0}});
  mixed.elements.insert(ElementaryCube(std::vector<int>{1, 1, 1}));
  // An empty set and a set that mixes dimensions are both expected to fail on the embedding
  // dimension. With the right dimension, one flat interval such as [2,2] is enough for the other
  // failure, even beside full cubes.
  const Case cases[] = {
      {RepSet<ElementaryCube>(), true},
      {fullCubes({{0, 0, 0}}), true},
      {mixed, true},
      {cubesFromText("{[0,1]x[2,2], [3,4]x[0,1]}"), false},
      {cubesFromText("{[-5,-4]x[0,1], [0,1]x[2,3], [7,8]x[9,9]}"), false},
      {cubesFromText("{[0,0]x[0,0]}"), false},
  };
  for (const Case& c : cases) {
    try {
      const Set<2> set(c.cubes);
      ADD_FAILURE() << "no failure for " << c.cubes;
    } catch (const EmbDimException& e) {
      EXPECT_TRUE(c.embDim) << c.cubes;
      EXPECT_EQ(e.what(), embDimText);
    } catch (const DimException& e) {
      EXPECT_FALSE(c.embDim) << c.cubes;
      EXPECT_EQ(e.what(), fullText);
    }
  }
}

}  // namespace
