#include "run/thread_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/global_control.h>

#include "run/available_cpus.h"
#include "run/parallel.h"
#include "run/sanitizers.h"

namespace {

int hardwareThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

TEST(ResolveThreadCount, GivesNoMoreThreadsThanCanBeBusy) {
  const int hardware = hardwareThreads();
  const int available = availableCpus();
  struct Case {
    int threads;
    int levels;
    int expected;
  };
  const Case cases[] = {
      {1, 6, 1},
      {3, 6, std::min(3, std::max(6, hardware))},
      {0, 6, available},
      {-3, 6, available},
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

#if !VORREL_THREAD_SANITIZED
// The stack of every worker that ran bodies of a loop (under ThreadSanitizer the loops run
// on threads of their own, not on the workers).
std::vector<std::size_t> stacksOfALoop(const ThreadLimit& limit) {
  std::mutex mutex;
  std::set<std::thread::id> threads{std::this_thread::get_id()};
  std::vector<std::size_t> stacks;
  limit.run([&] {
    parallelFor(48, [&](std::size_t) {
      pthread_attr_t attributes;
      std::size_t bytes = 0;
      if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &bytes);
        pthread_attr_destroy(&attributes);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (threads.insert(std::this_thread::get_id()).second) stacks.push_back(bytes);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  });
  return stacks;
}
#endif

// A C library whose default stack for new threads is small (musl's is 128 KiB) must not
// give it to the workers: they get at least the scheduler's own.
TEST(ThreadLimit, WorkersHaveAtLeastTheSchedulersStack) {
  using oneapi::tbb::global_control;
  const std::size_t schedulers = global_control::active_value(global_control::thread_stack_size);
  pthread_attr_t saved;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 128 << 10);
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  pthread_attr_destroy(&small);

  EXPECT_GE(workerStackBytes(), schedulers);
  {
    const ThreadLimit limit(3, 10);
#if !VORREL_THREAD_SANITIZED
    const std::vector<std::size_t> stacks = stacksOfALoop(limit);
    EXPECT_FALSE(stacks.empty()) << "no worker ran a body";
    for (std::size_t bytes : stacks) EXPECT_GE(bytes, schedulers);
#endif
  }
  EXPECT_EQ(pthread_setattr_default_np(&saved), 0);
  pthread_attr_destroy(&saved);
}

int threadsOf(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 8, "Threads:") == 0) return std::stoi(line.substr(8));
  return 0;
}

// The default thread count follows the affinity mask: a task of 16 levels started on two
// processors has the main thread and two workers (and briefly the threads that check that
// two can start), never one thread per processor of the machine.
TEST(DefaultThreadCount, FollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
    if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two);
  if (CPU_COUNT(&two) < 2) GTEST_SKIP() << "fewer than two processors";

  int output[2];
  ASSERT_EQ(pipe(output), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  char program[] = VORREL_THREAD_COUNT_PROBE;
  char* const arguments[] = {program, nullptr};
  // The probe inherits the mask of the thread that starts it.
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  pid_t probe = 0;
  const int spawned = posix_spawn(&probe, program, &actions, nullptr, arguments, environ);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  ASSERT_EQ(spawned, 0);

  int most = 0;
  int status = 0;
  while (waitpid(probe, &status, WNOHANG) == 0) {
    most = std::max(most, threadsOf(probe));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::string printed(64, '\0');
  printed.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(output[0], &printed[0], printed.size()))));
  close(output[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
  EXPECT_GE(most, 1);
  EXPECT_LE(most, 4);
  EXPECT_LE(std::stoi(printed), 2);
}

}  // namespace
