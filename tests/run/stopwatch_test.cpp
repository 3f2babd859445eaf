#include "run/stopwatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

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

// The wall clock ticks in milliseconds and the process clock runs on while the test does,
// so every elapsed time below lies far enough from a rounding boundary of its printed form.
TEST(Stopwatch, PrintsElapsedTimesInGeneralNotation) {
  struct Case {
    long double proc;
    long double world;
    const char* text;
  };
  for (const Case& c : {Case{12.3456789L, 123456.25L, "12.3457 proc secs (123456 world secs)"},
                        Case{1234567.8L, 1234567.8L,
                             "1.23457e+06 proc secs (1.23457e+06 world secs)"}}) {
    Stopwatch stopwatch;
    stopwatch.procStart -= c.proc;
    stopwatch.worldStart -= c.world;
    std::ostringstream out;
    out << stopwatch;
    EXPECT_EQ(out.str(), c.text);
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

// Work on another thread counts for the process's clock, not for this thread's.
TEST(Stopwatch, ThreadClockLeavesOutOtherThreadsWork) {
  Stopwatch processWide;
  std::unique_ptr<Stopwatch> ownThread;
  {
    ThreadClockStopwatches threadClock;
    ownThread = std::make_unique<Stopwatch>();
  }
  // Spins for 0.3 s of its own processor time, however busy the machine is.
  std::thread busy([] {
    const long double end = threadSeconds() + 0.3L;
    volatile unsigned long spins = 0;
    while (threadSeconds() < end) spins = spins + 1;
  });
  busy.join();
  EXPECT_GE(processWide.procTime(), 0.2);
  EXPECT_LT(ownThread->procTime(), 0.1);
  EXPECT_TRUE(ownThread->threadClock);
  EXPECT_FALSE(Stopwatch().threadClock);  // the scope has ended
}

TEST(Platform, ClocksAndBuildStamp) {
  EXPECT_GT(wallClockSeconds(), 1.5e9L);
  EXPECT_TRUE(std::regex_match(buildDate(), std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")));
  EXPECT_TRUE(std::regex_match(buildTime(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
}

}  // namespace
