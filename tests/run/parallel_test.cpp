#include "run/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(ParallelFor, CallsTheBodyOnceForEveryIndex) {
  for (std::size_t count : {0u, 1u, 2u, 1000u}) {
    std::vector<int> calls(count, 0);
    parallelFor(count, [&calls](std::size_t i) { ++calls[i]; });
    EXPECT_EQ(calls, std::vector<int>(count, 1)) << count;
  }
}

TEST(ParallelFor, RethrowsTheFailureOfABody) {
  EXPECT_THROW(parallelFor(100, [](std::size_t i) {
                 if (i == 37) throw std::runtime_error("body 37");
               }),
               std::runtime_error);
}

// A loop inside one body runs all its bodies when another body of the outer loop throws
// meanwhile: the outer loop's failure must not cut the inner one short as if it ended.
TEST(ParallelFor, ALoopInsideABodyRunsWhollyWhenASiblingBodyThrows) {
  if (loopsRunSerially()) GTEST_SKIP() << "one thread: the bodies run one after the other";
  constexpr std::size_t inner = 400;
  std::atomic<std::size_t> ran{0};
  std::atomic<bool> innerStarted{false};
  EXPECT_THROW(parallelFor(2,
                           [&](std::size_t part) {
                             if (part == 0) {
                               // Until the other body's loop runs (or no thread took it).
                               const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                               while (!innerStarted && std::chrono::steady_clock::now() < until)
                                 std::this_thread::yield();
                               throw std::runtime_error("sibling");
                             }
                             parallelFor(inner, [&](std::size_t) {
                               innerStarted = true;
                               std::this_thread::sleep_for(std::chrono::microseconds(200));
                               ++ran;
                             });
                           }),
               std::runtime_error);
  if (innerStarted) {
    EXPECT_EQ(ran, inner);
  }
}
