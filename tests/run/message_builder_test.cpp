/*
 * Checks the << operators that append text and numbers to a std::string in place and return that
 * same string for chaining.
 */
#include "run/message_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(MessageBuilder, AppendsInPlaceAndChains) {
  std::string text = "old ";
  const char* name = "file.txt";
  std::string& result = text << 5 << " and " << -5 << " " << name << std::string("!");
  EXPECT_EQ(&result, &text);
  EXPECT_EQ(text, "old 5 and -5 file.txt!");
}

TEST(MessageBuilder, FormatsUnsignedAndLimitsInDecimal) {
  std::string text;
  // Both unsigned values exceed the largest 32-bit int and would turn negative if converted to it.
  text << 4294967295UL << ' ' << 4000000000U << ' ' << INT_MIN;
  EXPECT_EQ(text, "4294967295 4000000000 -2147483648");
}

TEST(MessageBuilder, EveryAppendStartsFromDefaultFormatting) {
  std::string text;
  text << 3.14159265 << ' ' << 255 << ' ' << 1234567.0;
  EXPECT_EQ(text, "3.14159 255 1.23457e+06");
}

}  // namespace
