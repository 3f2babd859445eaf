/*
 * Checks the conversion between a bitmap of 32-bit words and its text of zeros and ones, in both
 * directions. Words go in and out through two small helpers, so the tests compare plain word
 * vectors. A read either replaces the whole bitmap or throws and leaves it as it was.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cubical/bitmap.h"
#include "cubical/text_bitmap.h"

namespace {

std::vector<BitmapT::Word> wordsOf(const BitmapT& b) { return std::vector<BitmapT::Word>(b.words(), b.wordsEnd()); }

BitmapT bitmapOf(const std::vector<BitmapT::Word>& words) {
  BitmapT b(static_cast<std::uint32_t>(words.size()), false);
  std::copy(words.begin(), words.end(), b.words());
  return b;
}

std::string textOf(const BitmapT& b) {
  std::ostringstream out;
  out << b;
  return out.str();
}

TEST(TextBitmapTest, WritesEachWordLeastSignificantBitFirstInGroupsOfEight) {
  EXPECT_EQ(textOf(bitmapOf({1})), "10000000 00000000 00000000 00000000");
  // 0x80000100 has bits 8 and 31 set, so a one opens the second group and another closes the
  // fourth.
  EXPECT_EQ(textOf(bitmapOf({0x80000100u, 0xFFu})),
            "00000000 10000000 00000000 00000001 11111111 00000000 00000000 00000000");
  EXPECT_EQ(textOf(BitmapT(0, true)), "");
}

TEST(TextBitmapTest, ReadsDigitsInAnyGrouping) {
  struct Case {
    std::string text;
    std::vector<BitmapT::Word> words;
  };
  // Digit n, not counting blanks, goes to bit n % 32 of word n / 32. So "1 1 0 1" gives 1 + 2 + 8
  // = 11, and a 33rd digit starts a second word whose other bits are zero.
  const Case cases[] = {
      {"", {}},
      {"0 1", {2}},
      {"  \n1\t1 0 1  ", {11}},
      {std::string(32, '0') + "1", {0, 1}},
      {std::string(31, '0') + "1", {0x80000000u}},
      {std::string(64, '1'), {0xFFFFFFFFu, 0xFFFFFFFFu}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    // The bitmap starts with three words, so anything left over from before the read would show in
    // the comparison.
    BitmapT b(3, true);
    in >> b;
    EXPECT_EQ(wordsOf(b), c.words) << '"' << c.text << '"';
    EXPECT_EQ(wordsOf(BitmapT(c.text)), c.words) << '"' << c.text << '"';
  }
}

TEST(TextBitmapTest, RoundTrip) {
  const BitmapT b = bitmapOf({0xDEADBEEFu, 0, 0xFFFFFFFFu, 0x12345678u, 1u << 31});
  std::istringstream in(textOf(b));
  BitmapT back;
  in >> back;
  EXPECT_EQ(wordsOf(back), wordsOf(b));
}

// The bitmap keeps its words when the text holds another character or the stream fails.
TEST(TextBitmapTest, Failures) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"012", "Incorrect character '2' found when reading bitmap. It must be 0 or 1! \n"},
      {"0101 1x", "Incorrect character 'x' found when reading bitmap. It must be 0 or 1! \n"},
  };
  for (const Case& c : cases) {
    BitmapT b = bitmapOf({7, 9});
    std::istringstream in(c.text);
    try {
      in >> b;
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(wordsOf(b), (std::vector<BitmapT::Word>{7, 9}));
    EXPECT_THROW(BitmapT{c.text}, std::runtime_error);
  }

  BitmapT b = bitmapOf({7});
  std::istringstream failed("0101");
  // The text itself is valid, so the exception can come from the stream state alone.
  failed.setstate(std::ios::failbit);
  EXPECT_THROW(failed >> b, std::runtime_error);
  EXPECT_EQ(wordsOf(b), (std::vector<BitmapT::Word>{7}));
}

}  // namespace
