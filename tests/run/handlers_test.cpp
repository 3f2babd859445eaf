/*
 * Checks the text made from a caught exception, the base classes of the dimension exceptions, and
 * the way the process ends on std::terminate. The first two run in the test process through plain
 * try blocks; the last needs a death test, because the installed handler ends the process, and
 * reads the log left behind by the child.
 */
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

// The description is made inside the catch block because the current exception exists only while
// it is being handled.
std::string describe(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return describeCurrentException();
  }
  return "nothing thrown";
}

// Strings and string literals are thrown directly as well as standard exceptions, and their text
// is kept whole, with its trailing newline. An int carries no text, so only the prefix remains.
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
  // Catching by the standard base class is the check itself: a type not derived from it would
  // escape the block and fail the test.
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

// A terminate (as for an exception that finds no handler), on the main thread or on a worker
// while the main thread waits for it, ends the process at once: status 1, the log flushed and
// no exit handler or static destructor run (the exit handler here would make the status 3).
TEST(TerminateHandlerDeathTest, EndsAtOnceWithOneAndKeepsTheLog) {
  for (const bool onWorker : {false, true}) {
    SCOPED_TRACE(onWorker ? "on a worker" : "on the main thread");
    // Fixed before the death test forks, so the child that writes the log and the parent that
    // reads it use the same name.
    const std::string path =
        ::testing::TempDir() + "handlers_test_log." + std::to_string(getpid()) + ".txt";
    // The block runs in a child process. Its log line ends in "\n", which does not flush, and
    // nothing closes the stream, so the text reaches the file only through the handler. In the
    // worker pass the main thread is blocked in join when the process ends.
    EXPECT_EXIT(
        {
          installHandlers();
          std::atexit([] { std::_Exit(3); });
          fcout.on = true;
          fcout.open(path);
          fcout << "logged before the crash" << "\n";
          if (onWorker) std::thread([] { std::terminate(); }).join();
          std::terminate();
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "logged before the crash\n");
    // Both passes share the process id and so the path; removing the file keeps the first log from
    // standing in for the second.
    std::remove(path.c_str());
  }
}

}  // namespace
