/*
 * Checks how command line words become a map from key to value text, and how readOption turns that
 * text into a typed setting. A setting keeps its earlier value when its text cannot be read.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ArgMap mapOf(std::vector<const char*> words) {
  // argsToMap skips the first word as the program name, so one is put in front.
  words.insert(words.begin(), "program");
  ArgMap args;
  argsToMap(static_cast<int>(words.size()), words.data(), args);
  return args;
}

TEST(ArgsToMap, SplitsAtTheFirstEqualsSign) {
  const ArgMap args = mapOf({"a=b=c", "=x", "empty=", "bare", "my file.txt", "k=v w"});
  const ArgMap expected{{"a", "b=c"}, {"", "x"},          {"empty", ""},
                        {"bare", "1"}, {"my file.txt", "1"}, {"k", "v w"}};
  EXPECT_EQ(args, expected);
}

TEST(ArgsToMap, FirstOccurrenceWinsAndNoArgumentsGiveAnEmptyMap) {
  EXPECT_EQ(mapOf({"k=1", "k=2", "k"}), (ArgMap{{"k", "1"}}));
  EXPECT_TRUE(mapOf({}).empty());
}

TEST(CountKeysWithValue, CountsAndReturnsTheGreatestKey) {
  // The value must match as a whole, so "10" does not count as "1". Of the two matching keys the
  // greater in string order, b.txt, is returned.
  const ArgMap args{{"b.txt", "1"}, {"a.txt", "1"}, {"shave", "0"}, {"Z", "10"}};
  EXPECT_EQ(countKeysWithValue(args, "1"), std::make_pair(2, std::string("b.txt")));
  EXPECT_EQ(countKeysWithValue(args, "0"), std::make_pair(1, std::string("shave")));
  EXPECT_EQ(countKeysWithValue(ArgMap(), "1"), std::make_pair(0, std::string()));
}

// Each row: value text, whether it is read, and the expected result (else the default stays).
TEST(ReadOption, IntKeepsDefaultUnlessLeadingDigitsRead) {
  struct Case {
    const char* text;
    int expected;
  };
  // Extracting straight into the setting would not do: a failed stream read stores 0 for "abc" and
  // the largest int for the number that is too big, while the default of 1 has to stay.
  for (const Case& c : {Case{"5abc", 5}, Case{"-12", -12}, Case{"  7", 7}, Case{"abc", 1},
                        Case{"", 1}, Case{"99999999999", 1}, Case{"+3", 3}}) {
    int value = 1;
    readOption(ArgMap{{"botLevel", c.text}}, "botLevel", value);
    EXPECT_EQ(value, c.expected) << "text '" << c.text << "'";
  }
}

TEST(ReadOption, BoolTakesOnlyZeroOrOne) {
  struct Case {
    const char* text;
    bool expected;
  };
  for (const Case& c : {Case{"0", false}, Case{"1", true}, Case{"2", true}, Case{"word", true},
                        Case{"", true}, Case{"-1", true}}) {
    bool value = true;
    readOption(ArgMap{{"shave", c.text}}, "shave", value);
    EXPECT_EQ(value, c.expected) << "text '" << c.text << "'";
  }
  // From a default of true, an ignored "2" looks the same as one read as true. Starting from false
  // tells them apart.
  bool off = false;
  readOption(ArgMap{{"shave", "7"}}, "shave", off);
  EXPECT_FALSE(off);
}

TEST(ReadOption, FloatReadsLeadingRealOrKeepsDefault) {
  struct Case {
    const char* text;
    float expected;
  };
  for (const Case& c : {Case{".25", 0.25f}, Case{"-1.5e1x", -15.0f}, Case{"0.45", 0.45f},
                        Case{"x", 1.0f}, Case{"", 1.0f}}) {
    float value = 1.0f;
    readOption(ArgMap{{"cx", c.text}}, "cx", value);
    EXPECT_EQ(value, c.expected) << "text '" << c.text << "'";
  }
}

TEST(ReadOption, TextTakesFirstWordAndAbsentKeyChangesNothing) {
  std::string value = "all";
  EXPECT_TRUE(readOption(ArgMap{{"inFile", "  my file.txt"}}, "inFile", value));
  EXPECT_EQ(value, "my");
  // Blank text holds no word, so it counts as not read, just like an absent key, and the earlier
  // value stays.
  EXPECT_FALSE(readOption(ArgMap{{"inFile", "   "}}, "inFile", value));
  EXPECT_EQ(value, "my");
  EXPECT_FALSE(readOption(ArgMap{{"other", "x"}}, "inFile", value));
  EXPECT_EQ(value, "my");
}

}  // namespace
