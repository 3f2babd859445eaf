/*
 * Checks sameExistingFile on real files in a scratch directory. Four ways of naming one file (the
 * same path, a detour through "sub/..", a symbolic link and a hard link) must match, while an
 * equal copy, an absent name and an empty name must not.
 */
#include "run/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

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

}  // namespace
