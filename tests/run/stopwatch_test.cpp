#include "run/stopwatch.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "run/platform.h"

namespace {

TEST(Stopwatch, FreshStopwatchPrintsTwoNearZeroNumbers) {
  Stopwatch stopwatch;
  std::ostringstream out;
  out << stopwatch;
  std::smatch parts;
  const std::string text = out.str();
  ASSERT_TRUE(std::regex_match(text, parts, std::regex(R"((\S+) proc secs \((\S+) world secs\))")));
  EXPECT_LT(std::stod(parts[1]), 0.5);
  EXPECT_LT(std::stod(parts[2]), 0.5);
  EXPECT_GE(std::stod(parts[2]), 0.0);
}

TEST(Stopwatch, PrintsElapsedTimesInGeneralNotation) {
  struct Case {
    long double elapsed;
    const char* text;
  };
  for (const Case& c : {Case{12.3456789L, "12.3457"}, Case{1234567.8L, "1.23457e+06"}}) {
    Stopwatch stopwatch;
    stopwatch.worldStart -= c.elapsed;
    stopwatch.procStart -= c.elapsed;
    std::ostringstream out;
    out << stopwatch;
    EXPECT_EQ(out.str(), std::string(c.text) + " proc secs (" + c.text + " world secs)");
  }
}

TEST(Stopwatch, ResetRestartsAndPrintingDoesNotStop) {
  Stopwatch stopwatch;
  stopwatch.worldStart -= 100;
  EXPECT_GE(stopwatch.worldTime(), 100.0);
  EXPECT_GE(stopwatch.worldTime(), 100.0);
  stopwatch.reset();
  EXPECT_LT(stopwatch.worldTime(), 1.0);
}

TEST(Stopwatch, ProcessTimeCountsCpuWork) {
  Stopwatch stopwatch;
  volatile double sink = 0;
  while (stopwatch.procTime() < 0.02) sink = sink + 1.0;
  EXPECT_GE(stopwatch.procTime(), 0.02);
  EXPECT_LT(stopwatch.procTime(), 5.0);
}

TEST(Platform, ClocksAndBuildStamp) {
  EXPECT_GT(wallClockSeconds(), 1.5e9L);
  EXPECT_TRUE(std::regex_match(buildDate(), std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")));
  EXPECT_TRUE(std::regex_match(buildTime(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
}

}  // namespace
