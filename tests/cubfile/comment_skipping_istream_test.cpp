/*
 * Checks how CommentSkippingIstream extracts characters, numbers and cube sets. Reading a
 * character skips blanks and comments that start with ;, # or %, while numbers and cube sets are
 * read without skipping comments.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cubfile/comment_skipping_istream.h"

namespace {

TEST(CommentSkippingIstream, CharacterSkipsBlanksAndCommentLines) {
  struct Case {
    const char* text;
    char expected;  // '?' is the value before the call
    bool failed;
  };
  // A comment cut off by the end of input leaves a blank in the character; one that ends in a
  // newline before the end leaves it unchanged, as do blanks alone.
  for (const Case& c : std::vector<Case>{
           {"  ; one\n# two\n\n  (", '(', false},
           {"% to the end", ' ', true},
           {" \n\t \n", '?', true},
           {"", '?', true},
           {";a\n#b\n%c", ' ', true},
           {"%c\n", '?', true},
           {"x", 'x', false},
           {"5;", '5', false}}) {
    std::istringstream stream(c.text);
    CommentSkippingIstream in(stream);
    char ch = '?';
    in >> ch;
    EXPECT_EQ(ch, c.expected) << c.text;
    EXPECT_EQ(stream.fail(), c.failed) << c.text;
    if (c.failed) {
      EXPECT_TRUE(stream.eof()) << c.text;
    }
  }
}

TEST(CommentSkippingIstream, CommentMarkIsOnlyCommentWhereACharacterIsRead) {
  std::istringstream stream("x;y");
  CommentSkippingIstream in(stream);
  char first = '?', second = '?';
  in >> first >> second;
  EXPECT_EQ(first, 'x');
  EXPECT_EQ(second, ' ');
  EXPECT_TRUE(stream.eof());
}

TEST(CommentSkippingIstream, NumbersThenCharacters) {
  // The comment after 7 is skipped by reading c1, not by reading a number.
  std::istringstream stream("7 ; comment\n,\n12; again\n,");
  CommentSkippingIstream in(stream);
  int a = 0, b = 0;
  char c1 = '?', c2 = '?';
  in >> a >> c1 >> b >> c2;
  EXPECT_EQ(a, 7);
  EXPECT_EQ(c1, ',');
  EXPECT_EQ(b, 12);
  EXPECT_EQ(c2, ',');
}

TEST(CommentSkippingIstream, FailedNumberKeepsValue) {
  // Plain stream extraction of 99999999999 into an int would store the largest int; here the 42
  // has to survive.
  for (const char* text : {"  ;5", "x", "99999999999", ""}) {
    std::istringstream stream(text);
    CommentSkippingIstream in(stream);
    int value = 42;
    in >> value;
    EXPECT_EQ(value, 42) << text;
    EXPECT_TRUE(stream.fail()) << text;
  }
}

TEST(CommentSkippingIstream, CubeSetIsReadWithoutCommentSkipping) {
  std::istringstream good("{[0,1]x[2,3], [1,2]x[2,3]} ;");
  CommentSkippingIstream in(good);
  RepSet<ElementaryCube> set;
  in >> set;
  EXPECT_EQ(set.elements.size(), 2u);

  // Inside a set the ; is just an unexpected character.
  std::istringstream commented("{[0,1] ; no comments inside\n}");
  CommentSkippingIstream in2(commented);
  EXPECT_THROW(in2 >> set, std::runtime_error);
}

}  // namespace
