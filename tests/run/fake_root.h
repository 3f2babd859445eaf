/*
 * Writes a map of absolute paths and contents as real files under a directory of its own, and
 * removes that directory with the object.
 */
#ifndef VORREL_TESTS_RUN_FAKE_ROOT_H
#define VORREL_TESTS_RUN_FAKE_ROOT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

// A fake /proc and /sys/fs/cgroup under a fresh directory, one file per entry.
class FakeRoot {
 public:
  explicit FakeRoot(const std::map<std::string, std::string>& files) {
    // Together with the process id, the counter keeps roots apart within a run and between test
    // processes running at once.
    static int count = 0;
    m_root = ::testing::TempDir() + "fake_root." + std::to_string(getpid()) + "." + std::to_string(++count);
    for (const auto& file : files) {
      const std::string path = m_root + file.first;
      EXPECT_EQ(std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()), 0);
      // The temporary stream closes at the end of the statement, so the content is written out
      // before anyone reads it.
      std::ofstream(path) << file.second;
    }
  }
  // A copy would remove the same directory a second time, or while the other still uses it.
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;
  ~FakeRoot() { std::system(("rm -rf '" + m_root + "'").c_str()); }

  const std::string& path() const { return m_root; }

 private:
  std::string m_root;
};

#endif
