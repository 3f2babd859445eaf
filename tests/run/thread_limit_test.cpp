#include "run/thread_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "run/parallel.h"

namespace {

int hardwareThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

TEST(ResolveThreadCount, GivesNoMoreThreadsThanCanBeBusy) {
  const int hardware = hardwareThreads();
  struct Case {
    int threads;
    int levels;
    int expected;
  };
  const Case cases[] = {
      {1, 6, 1},
      {3, 6, std::min(3, std::max(6, hardware))},
      {0, 6, hardware},
      {-3, 6, hardware},
      {40000, 6, std::max(6, hardware)},
      {INT_MAX, 6, std::max(6, hardware)},
      {INT_MAX, 1001, std::max(1001, hardware)},
      {2, 1, std::min(2, hardware)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolveThreadCount(c.threads, c.levels), c.expected)
        << c.threads << " threads, " << c.levels << " levels";
}

// The most bodies of a loop of sleeping bodies that ran at once, and the threads they ran on.
struct LoopSpread {
  int mostAtOnce = 0;
  std::set<std::thread::id> threads;
  std::vector<std::size_t> order;
};

LoopSpread spreadOfALoop() {
  LoopSpread spread;
  std::mutex mutex;
  std::atomic<int> running{0};
  parallelFor(48, [&](std::size_t i) {
    const int now = ++running;
    {
      std::lock_guard<std::mutex> lock(mutex);
      spread.mostAtOnce = std::max(spread.mostAtOnce, now);
      spread.threads.insert(std::this_thread::get_id());
      spread.order.push_back(i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --running;
  });
  return spread;
}

TEST(ThreadLimit, OneThreadRunsEveryLoopInOrderOnTheCallingThread) {
  const ThreadLimit limit(1, 10);
  EXPECT_EQ(limit.threads(), 1);
  LoopSpread spread;
  limit.run([&] { spread = spreadOfALoop(); });
  EXPECT_EQ(spread.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  std::vector<std::size_t> inOrder(48);
  for (std::size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = i;
  EXPECT_EQ(spread.order, inOrder);
}

TEST(ThreadLimit, LoopsOfTheCallingThreadUseAtMostTheThreads) {
  for (int threads : {2, 3}) {
    const ThreadLimit limit(threads, 10);
    LoopSpread spread;
    limit.run([&] { spread = spreadOfALoop(); });
    EXPECT_LE(spread.mostAtOnce, threads);
    EXPECT_GE(spread.mostAtOnce, 1);
  }
}

}  // namespace
