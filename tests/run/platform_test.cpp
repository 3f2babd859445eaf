#include "run/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

TEST(SameExistingFile, FollowsEveryNameOfOneFile) {
  // The process id keeps runs that overlap from deleting each other's files.
  const std::string dir = ::testing::TempDir() + "platform_test." + std::to_string(getpid()) + "/";
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "sub'").c_str()), 0);
  std::ofstream(dir + "log.txt") << "log";
  std::ofstream(dir + "other.txt") << "log";
  // A relative target, resolved from the link's own directory.
  ASSERT_EQ(symlink("log.txt", (dir + "link.txt").c_str()), 0);
  ASSERT_EQ(link((dir + "log.txt").c_str(), (dir + "hard.txt").c_str()), 0);

  EXPECT_TRUE(sameExistingFile(dir + "log.txt", dir + "log.txt"));
  EXPECT_TRUE(sameExistingFile(dir + "sub/../log.txt", dir + "log.txt"));
  EXPECT_TRUE(sameExistingFile(dir + "link.txt", dir + "log.txt"));
  EXPECT_TRUE(sameExistingFile(dir + "hard.txt", dir + "log.txt"));
  // Equal contents are not the same file; a missing name is no file at all.
  EXPECT_FALSE(sameExistingFile(dir + "other.txt", dir + "log.txt"));
  EXPECT_FALSE(sameExistingFile(dir + "absent.txt", dir + "absent.txt"));
  EXPECT_FALSE(sameExistingFile("", dir + "log.txt"));
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The first heap releases of a process, made by several worker threads at once, as the levels
// of a run make them: safe in every build (a sanitizer's allocator included). Each round is a
// fresh child process, whose heap no release has touched yet.
TEST(ReleaseFreeHeapMemoryDeathTest, IsSafeOnSeveralThreadsAtOnce) {
  for (int round = 0; round < 10; ++round) {
    EXPECT_EXIT(
        {
          std::atomic<int> waiting{8};
          std::vector<std::thread> workers;
          for (int t = 0; t < 8; ++t) {
            workers.emplace_back([&waiting] {
              waiting.fetch_sub(1);
              while (waiting.load() > 0) {
              }
              releaseFreeHeapMemory();
            });
          }
          for (std::thread& worker : workers) worker.join();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
