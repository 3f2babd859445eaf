/*
 * Feeds malformed cubfiles to the set reader and checks the exception's class, its exact message
 * and what is left in the target set. The reader takes three forms: a cube set in braces, lines of
 * plain numbers, and tuples in parentheses with optional d and b headers. Without a b header the
 * tuples are read twice, first for the bounding box and then for the pixels, which decides whether
 * a failure comes before the new geometry is installed. A table covers dimension 2; further tests
 * cover other dimensions, a stream already at its end and one that cannot seek.
 */
#include <gtest/gtest.h>

#include <ios>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "run/exceptions.h"
#include "tests/cubfile/cubfile_test_support.h"

namespace {

using cubfile_test::Pixel;
using cubfile_test::pixelsOf;
using cubfile_test::readText;
using cubfile_test::Set;
using cubfile_test::sizesOf;

// Names the handler in expectFailure that has to catch the exception, so the class is checked
// along with the text.
enum class Kind { Runtime, EmbDim, Dim, IosFailure, OutOfRange };

// Reads `text` into `set` and checks the exception's class and exact message.
template <int dim>
void expectFailure(const std::string& text, Set<dim>& set, Kind kind, const std::string& message) {
  std::istringstream in(text);
  // Handlers run from special to general: std::ios_base::failure derives from std::runtime_error,
  // so with the last handler moved up it would be reported as Runtime. Other exception classes
  // leave this function.
  try {
    in >> set;
    ADD_FAILURE() << "no failure for: " << text;
  } catch (const EmbDimException& e) {
    EXPECT_EQ(kind, Kind::EmbDim) << text;
    // message is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(e.what(), message) << text;
  } catch (const DimException& e) {
    EXPECT_EQ(kind, Kind::Dim) << text;
    EXPECT_EQ(e.what(), message) << text;
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(kind, Kind::OutOfRange) << text;
    EXPECT_EQ(e.what(), message) << text;
  } catch (const std::ios_base::failure& e) {
    EXPECT_EQ(kind, Kind::IosFailure) << text;
    EXPECT_EQ(e.what(), message) << text;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(kind, Kind::Runtime) << text;
    EXPECT_EQ(e.what(), message) << text;
  }
}

struct FailureCase {
  const char* text;
  Kind kind;
  std::string message;
  Pixel<2> sizes;            // geometry of the target afterwards
  std::set<Pixel<2>> pixels;  // pixels of the target afterwards
};

// Sizes from the b 5 4 header of the set that each table case starts with; finding them afterwards
// means that no new geometry was installed.
const Pixel<2> oldSizes{5, 4};

// count is the dimension expected, line the position reported, and when one of the two endings
// below, which tell the bounding-box pass from the pixel pass.
std::string dimensionDiffers(int count, int line, const char* when) {
  return "Found box of dimension different from " + std::to_string(count) + " on line " + std::to_string(line) + when;
}
const char* const boundingBox = " when determining the bounding box of a cubfile!";
const char* const reading = " when reading a cubfile!";
std::string unreadable(int line) {
  return "Malformed, missing or out-of-range number on line " + std::to_string(line) + " when reading a cubfile!";
}

// Every failure before a new set is installed leaves the old geometry without pixels;
// a failure in the second pass of the tuple form leaves the new set with the pixels
// of the tuples before the failing one.
TEST(CubfileFailures, MessagesAndWhatSurvives) {
  const std::string wrongEmbDim =
      "operator>>(istream&,EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube): incorrect embedding dimension";
  const std::string noOpening =
      "operator>>: No opening ( found when trying to determine the dimension in a list of cubes!";
  const std::string noClosing =
      "operator>>: No closing ) found when trying to determine the dimension in a list of cubes!";
  for (const FailureCase& c : std::vector<FailureCase>{
           // the cube-set form
           {"{[0,1]x[0,1]x[0,1]}", Kind::EmbDim, wrongEmbDim, oldSizes, {}},
           {"{}", Kind::EmbDim, wrongEmbDim, oldSizes, {}},
           {"{[0,1],[0,1]x[0,1]}", Kind::EmbDim,
            "operator>>(std::istream&,RepSet<ESET>&): inconsistent embedding dimension found on input!", oldSizes, {}},
           {"{[0,1]x[0,1] [1,2]x[0,1]}", Kind::Runtime, "operator>>(std::istream&,RepSet<ESET>&): '}' or ',' expected",
            oldSizes, {}},
           {"{[0,1]x[0,2]}", Kind::IosFailure, "ElementaryInterval::operator>>: Non elementary interval found", oldSizes,
            {}},
           {"{[0,1]x[0,1], [0,1]x[2,2]}", Kind::Dim,
            "EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube: not a full elementary cube", oldSizes, {}},
           // the line form
           {"1 2 3", Kind::EmbDim, "Found box of dimension 3 different from expected 2 when reading a cubfile!",
            oldSizes, {}},
           {"1,2", Kind::EmbDim, "Found box of dimension 1 different from expected 2 when reading a cubfile!", oldSizes,
            {}},
           {"0 0\n1 2\n3\n", Kind::EmbDim, "Found box of dimension 1 different from expected 2 when reading a cubfile!",
            oldSizes, {}},
           {"0 0\n99999999999 1\n", Kind::Runtime, unreadable(2), oldSizes, {}},
           {"1073741822 0", Kind::OutOfRange, "ElementaryCube: lower corner coordinate out of range", oldSizes, {}},
           // headers
           {"d 3\n(0,0,0)", Kind::EmbDim, "Declared dimension is 3 but must be 2! \n", oldSizes, {}},
           {"d", Kind::Runtime, "End of the input after 'd' when reading a cubfile!", oldSizes, {}},
           {"d ; no number\n", Kind::Runtime, "End of the input after 'd' when reading a cubfile!", oldSizes, {}},
           {"d 2 b", Kind::Runtime, "End of the input after 'b' when reading a cubfile!", oldSizes, {}},
           {"d 99999999999", Kind::Runtime, unreadable(1), oldSizes, {}},
           {"d 2 b 3 x", Kind::Runtime, unreadable(2), oldSizes, {}},
           {"d 2 b 3", Kind::Runtime, unreadable(2), oldSizes, {}},
           {"d 2 b 3 -1 (0,0)", Kind::Runtime, "Negative box size -1 on line 2 when reading a cubfile!", oldSizes, {}},
           // the first pass of the tuple form
           {"", Kind::Runtime, noOpening, oldSizes, {}},
           {"  ; only a comment\n# and another\n", Kind::Runtime, noOpening, oldSizes, {}},
           {"d 2\nno tuples\n", Kind::Runtime, noOpening, oldSizes, {}},
           {"(1,2", Kind::Runtime, noClosing, oldSizes, {}},
           {"(1,", Kind::Runtime, noClosing, oldSizes, {}},
           {"(1 ; comment", Kind::Runtime, noClosing, oldSizes, {}},
           {"(1,2,3)", Kind::EmbDim, "Found box of dimension 3 but 2 expected!", oldSizes, {}},
           {"(1 x 2)", Kind::EmbDim, "Found box of dimension 1 but 2 expected!", oldSizes, {}},
           {"(0,0) z", Kind::Runtime, "Got 'z' on line 1 and '(' expected when reading a cubfile!", oldSizes, {}},
           {"d 2 (0,0)(1,1)z", Kind::Runtime, "Got 'z' on line 3 and '(' expected when reading a cubfile!", oldSizes,
            {}},
           {"(1,2) (3)", Kind::EmbDim, dimensionDiffers(2, 2, boundingBox), oldSizes, {}},
           {"(1,2)\n(3,4,5)", Kind::EmbDim, dimensionDiffers(2, 2, boundingBox), oldSizes, {}},
           {"(1,2) (3,", Kind::EmbDim, dimensionDiffers(2, 2, boundingBox), oldSizes, {}},
           {"(0,0) (1,1) (2", Kind::EmbDim, dimensionDiffers(2, 3, boundingBox), oldSizes, {}},
           {"(1,2) (3:4)", Kind::Runtime,
            "Got ':' on line 2 and ',' or ')' expected when determining the bounding box of a cubfile!", oldSizes, {}},
           {"(a,b)", Kind::Runtime, unreadable(1), oldSizes, {}},
           {"()", Kind::Runtime, unreadable(1), oldSizes, {}},
           {"(1,2) (x,2)", Kind::Runtime, unreadable(2), oldSizes, {}},
           {"(1,2) (3, ; comment\n 4)", Kind::Runtime, unreadable(2), oldSizes, {}},
           {"(99999999999,1)", Kind::Runtime, unreadable(1), oldSizes, {}},
           {"(-2000000000,0) (2000000000,0)", Kind::Runtime,
            "Bounding box of size 4000000001 along axis 0 is too large in a cubfile!", oldSizes, {}},
           // the second pass
           {"d 2\nb 2 2\n(2,0)", Kind::Runtime, "operator>>: Coordinate 2 on line 3 is out of the provided bounding box!",
            {2, 2}, {}},
           {"d 2 b 2 2 (1,1) (0,-1)", Kind::Runtime,
            "operator>>: Coordinate -1 on line 4 is out of the provided bounding box!", {2, 2}, {{1, 1}}},
           {"d 2 b 2 2 (0,0) z", Kind::Runtime, "Got 'z' on line 4 and '(' expected when reading a cubfile!", {2, 2},
            {{0, 0}}},
           {"d 2 b 3 3 (0,0) (1)", Kind::EmbDim, dimensionDiffers(2, 4, reading), {3, 3}, {{0, 0}}},
           {"d 2 b 3 3 (1,1,1)", Kind::EmbDim, dimensionDiffers(2, 3, reading), {3, 3}, {}},
           {"d 2 b 3 3 (1,1", Kind::EmbDim, dimensionDiffers(2, 3, reading), {3, 3}, {}},
           {"d 2 b 3 3 (0:0)", Kind::Runtime, "Got ':' on line 3 and ',' or ')' expected when reading a cubfile!",
            {3, 3}, {}},
           {"(1 x 1,2) (3,4)", Kind::Runtime, "Got 'x' on line 1 and ',' or ')' expected when reading a cubfile!",
            {3, 3}, {}},
           {"d 2 b 2 2 (0, ; comment\n 1)", Kind::Runtime, unreadable(3), {2, 2}, {}}}) {
    // A fresh set with two pixels for each case, so that one failure cannot influence the next and
    // lost pixels show.
    Set<2> set = readText<2>("d 2 b 5 4 (1,1) (4,3)");
    expectFailure<2>(c.text, set, c.kind, c.message);
    // Without a b header a side is the largest minus the smallest coordinate plus 1: (1 x 1,2)
    // (3,4) gives 3 - 1 + 1 = 3 and 4 - 2 + 1 = 3. The first pass lets the stray x through and the
    // second rejects it, which is why the new sizes stay.
    EXPECT_EQ(sizesOf<2>(set), c.sizes) << c.text;
    EXPECT_EQ(pixelsOf<2>(set), c.pixels) << c.text;
  }
}

TEST(CubfileFailures, MessagesNameTheReadersDimension) {
  Set<3> three;
  expectFailure<3>("1 2", three, Kind::EmbDim, "Found box of dimension 2 different from expected 3 when reading a cubfile!");
  expectFailure<3>("(1,2)", three, Kind::EmbDim, "Found box of dimension 2 but 3 expected!");
  expectFailure<3>("(1,2,3) (1,2)", three, Kind::EmbDim, dimensionDiffers(3, 2, boundingBox));
  expectFailure<3>("d 3 b 2 2 2 (1,1)", three, Kind::EmbDim, dimensionDiffers(3, 3, reading));
  Set<14> fourteen;
  expectFailure<14>("d 2", fourteen, Kind::EmbDim, "Declared dimension is 2 but must be 14! \n");
  expectFailure<14>(
      "{[0,1]x[0,1]}", fourteen, Kind::EmbDim,
      "operator>>(istream&,EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube): incorrect embedding dimension");
  expectFailure<14>("0 0 0", fourteen, Kind::EmbDim,
                    "Found box of dimension 3 different from expected 14 when reading a cubfile!");
}

TEST(CubfileFailures, StreamAtEndLeavesSetUntouched) {
  Set<2> set = readText<2>("(0,0) (2,1)");
  std::istringstream in("(1,1)");
  // The first extraction takes the whole text and sets eofbit; the second finds nothing left.
  std::string all;
  in >> all >> all;
  ASSERT_TRUE(in.eof());
  // eofbit set beforehand gives a message of its own, and the set keeps its pixels. The empty text
  // in the table above differs: its stream is not yet marked as ended when the read begins, so the
  // search for a ( fails and the pixels are lost.
  try {
    in >> set;
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cubfile seems to be empty!");
  }
  EXPECT_EQ(sizesOf<2>(set), (Pixel<2>{3, 2}));
  EXPECT_EQ(pixelsOf<2>(set), (std::set<Pixel<2>>{{0, 0}, {2, 1}}));
}

// A stream buffer over a text that cannot seek, like a pipe.
class ForwardOnlyBuffer : public std::streambuf {
 public:
  // The seekoff and seekpos inherited from std::streambuf report failure, which makes the stream
  // unseekable. The text is moved into the buffer, so the characters live as long as the buffer
  // does.
  explicit ForwardOnlyBuffer(std::string text) : m_text(std::move(text)) {
    // The get area spans the whole text, and the inherited underflow then reports the end; m_text
    // must not change while it is in use.
    setg(&m_text[0], &m_text[0], &m_text[0] + m_text.size());
  }

 private:
  std::string m_text;
};

TEST(CubfileFailures, UnseekableStreamNeedsBoxHeader) {
  // Without a box the reader would have to go back to the start for the pixels after finding the
  // bounding box.
  ForwardOnlyBuffer withoutBox("(0,0) (1,1)");
  std::istream in(&withoutBox);
  Set<2> set;
  try {
    in >> set;
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "operator>>: Cannot seek back to the start of a cubfile without a box header to read it a second time!");
  }

  // With the box given, a single pass is enough, so the same kind of buffer works.
  ForwardOnlyBuffer withBox("d 2 b 2 2 (0,0) (1,1)");
  std::istream boxed(&withBox);
  boxed >> set;
  EXPECT_EQ(pixelsOf<2>(set), (std::set<Pixel<2>>{{0, 0}, {1, 1}}));
}

}  // namespace
