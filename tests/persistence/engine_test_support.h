#ifndef VORREL_TESTS_PERSISTENCE_ENGINE_TEST_SUPPORT_H
#define VORREL_TESTS_PERSISTENCE_ENGINE_TEST_SUPPORT_H

// Helpers of the engine tests: a scratch directory per test, whole-file reads and
// writes, the console and log lines of a call, and thrown values as text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "persistence/sub_box.h"
#include "run/tee_stream.h"

namespace engine_test {

inline void writeFile(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

inline std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool fileExists(const std::string& name) { return std::ifstream(name).good(); }

// Runs `action` with the log tee switched on and standard output captured; returns what
// reached standard output (the tee writes everything there too).
inline std::string consoleOf(const std::function<void()>& action) {
  std::ostringstream captured;
  std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
  fcout.on = true;
  try {
    action();
  } catch (...) {
    fcout.on = false;
    std::cout.rdbuf(saved);
    throw;
  }
  fcout.on = false;
  std::cout.rdbuf(saved);
  return captured.str();
}

// What `action` threw, tagged by kind: "string:", "cstring:", "int:", "exception:"; or "".
inline std::string thrownBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::string& text) {
    return "string:" + text;
  } catch (const char* text) {
    return std::string("cstring:") + text;
  } catch (int value) {
    return "int:" + std::to_string(value);
  } catch (const std::exception& e) {
    return std::string("exception:") + e.what();
  }
  return "";
}

// Each test works in a directory of its own and starts with the default sub-box.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    // The process id keeps apart the variants of one test when they run in parallel.
    m_dir = std::string(::testing::TempDir()) + "engine_" + name + "_" + std::to_string(getpid()) + "/";
    std::system(("rm -rf '" + m_dir + "' && mkdir -p '" + m_dir + "'").c_str());
    bx = by = bz = 0.0f;
    cx = cy = cz = 1.0f;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  std::string path(const std::string& name) const { return m_dir + name; }
  // Writes a level file and returns its name.
  std::string levelFile(const std::string& text, const std::string& name = "levels.txt") const {
    writeFile(path(name), text);
    return path(name);
  }
  std::string prefix() const { return m_dir + "run."; }
  std::string result(const std::string& suffix) const { return readFile(prefix() + suffix); }

  std::string m_dir;
};

}  // namespace engine_test

#endif
