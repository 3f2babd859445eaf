/*
 * Checks that parallelForOnThreads() calls its body once per index, hands a body's exception to
 * the caller, keeps to oneTBB's thread limit and does run bodies at once. The limits are set with
 * global_control objects, which hold until the end of their test.
 */
#include "run/parallel_on_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <oneapi/tbb/global_control.h>

TEST(ParallelForOnThreads, CallsTheBodyOnceForEveryIndex) {
  for (std::size_t count : {0u, 1u, 2u, 1000u}) {
    // Atomic, as bodies may run on several threads at once.
    std::vector<std::atomic<int>> calls(count);
    parallelForOnThreads(count, [&calls](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i], 1) << count << " " << i;
  }
}

TEST(ParallelForOnThreads, RethrowsTheFailureOfABody) {
  EXPECT_THROW(parallelForOnThreads(100, [](std::size_t i) {
                 if (i == 37) throw std::runtime_error("body 37");
               }),
               std::runtime_error);
}

TEST(ParallelForOnThreads, KeepsToTheSchedulersThreadLimit) {
  const oneapi::tbb::global_control oneThread(oneapi::tbb::global_control::max_allowed_parallelism, 1);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  // Under a limit of one, the caller has to run all 200 bodies itself.
  parallelForOnThreads(200, [&](std::size_t) { elsewhere += std::this_thread::get_id() != caller ? 1 : 0; });
  EXPECT_EQ(elsewhere, 0);
}

TEST(ParallelForOnThreads, RunsBodiesAtTheSameTime) {
  const oneapi::tbb::global_control twoThreads(oneapi::tbb::global_control::max_allowed_parallelism, 2);
  if (oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::max_allowed_parallelism) < 2)
    GTEST_SKIP() << "one processor";
  // Body 0 waits for body 1 to start: one thread alone would wait in vain.
  std::atomic<bool> secondStarted{false};
  // Kept apart from secondStarted, which is true in the end even when the bodies run one after the
  // other.
  std::atomic<bool> sawSecond{false};
  parallelForOnThreads(2, [&](std::size_t i) {
    if (i == 1) {
      secondStarted = true;
      return;
    }
    // The deadline turns a serial run into a failed check instead of an endless wait.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!secondStarted && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    sawSecond = secondStarted.load();
  });
  EXPECT_TRUE(sawSecond);
}
