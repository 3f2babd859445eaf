#include "run/handlers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include "run/exceptions.h"
#include "run/tee_stream.h"

namespace {

std::string describe(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return describeCurrentException();
  }
  return "nothing thrown";
}

TEST(DescribeCurrentException, ReportsEveryThrownKind) {
  EXPECT_EQ(describe([] { throw std::runtime_error("bad"); }), "Caught exception: bad");
  EXPECT_EQ(describe([] { throw std::domain_error("CRef::operator() : null reference"); }),
            "Caught exception: CRef::operator() : null reference");
  EXPECT_EQ(describe([] { throw std::string("Premature end of file encountered\n"); }),
            "Caught exception: Premature end of file encountered\n");
  EXPECT_EQ(describe([] { throw "Level value must be at least zero\n"; }),
            "Caught exception: Level value must be at least zero\n");
  EXPECT_EQ(describe([] { throw 3; }), "Caught an unknown exception: ");
  EXPECT_EQ(describe([] { throw std::bad_alloc(); }), "Caught exception: std::bad_alloc");
}

TEST(DimensionExceptions, AreOutOfRangeWithTheirMessage) {
  EXPECT_EQ(describe([] { throw EmbDimException("Found box of dimension 3 but 2 expected!"); }),
            "Caught exception: Found box of dimension 3 but 2 expected!");
  try {
    throw DimException("not a full elementary cube");
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "not a full elementary cube");
  }
  try {
    throw EmbDimException("embedding");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "embedding");
  }
}

// A terminate (as for an exception that finds no handler) ends the process with status 1, and the exit
// still flushes and closes the log.
TEST(TerminateHandlerDeathTest, ExitsWithOneAndKeepsTheLog) {
  const std::string path =
      ::testing::TempDir() + "handlers_test_log." + std::to_string(getpid()) + ".txt";
  EXPECT_EXIT(
      {
        installHandlers();
        fcout.on = true;
        fcout.open(path);
        fcout << "logged before the crash" << "\n";
        std::terminate();
      },
      ::testing::ExitedWithCode(1), "");
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), "logged before the crash\n");
  std::remove(path.c_str());
}

// A terminate on a worker thread, while the main thread still waits for it, ends the process
// at once: with status 1, the log flushed and no exit handler or static destructor run (an
// exit handler here would change the status to 3).
TEST(TerminateHandlerDeathTest, OnAWorkerEndsWithoutStaticTeardown) {
  const std::string path =
      ::testing::TempDir() + "handlers_test_worker_log." + std::to_string(getpid()) + ".txt";
  EXPECT_EXIT(
      {
        installHandlers();
        std::atexit([] { std::_Exit(3); });
        fcout.on = true;
        fcout.open(path);
        fcout << "logged before the worker failed" << "\n";
        std::thread worker([] { std::terminate(); });
        worker.join();
      },
      ::testing::ExitedWithCode(1), "");
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), "logged before the worker failed\n");
  std::remove(path.c_str());
}

}  // namespace
