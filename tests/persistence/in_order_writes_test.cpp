// Work computed side by side and written in index order as it completes (the grades of
// the interval task), on one thread and on several.

#include "persistence/in_order_writes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

namespace {

// What parallelForWritingInOrder called, in the order of the calls.
class CallRecord {
 public:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls += call + " ";
    m_changed.notify_all();
  }
  // Waits (a bounded time) until `call` was made; false when it was not.
  bool waitFor(const std::string& call) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30),
                              [&] { return m_calls.find(call + " ") != std::string::npos; });
  }
  std::string calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_calls;
};

TEST(InOrderWritesTest, OneThreadWritesEachIndexAsSoonAsItIsComputed) {
  const oneapi::tbb::global_control oneThread(oneapi::tbb::global_control::max_allowed_parallelism, 1);
  CallRecord record;
  parallelForWritingInOrder(
      3, [&](std::size_t i) { record.add("c" + std::to_string(i)); },
      [&](std::size_t i) { record.add("w" + std::to_string(i)); });
  EXPECT_EQ(record.calls(), "c0 w0 c1 w1 c2 w2 ");
}

// Index 1 computes until index 0 is written: a run stopped in its computation has
// written index 0.
TEST(InOrderWritesTest, AnIndexIsWrittenWhileLaterOnesStillCompute) {
  if (oneapi::tbb::this_task_arena::max_concurrency() < 2) GTEST_SKIP() << "needs two threads";
  CallRecord record;
  std::vector<std::size_t> written;
  parallelForWritingInOrder(
      3,
      [&](std::size_t i) {
        if (i == 1) {
          EXPECT_TRUE(record.waitFor("w0"));
        }
      },
      [&](std::size_t i) {
        written.push_back(i);
        record.add("w" + std::to_string(i));
      });
  EXPECT_EQ(written, (std::vector<std::size_t>{0, 1, 2}));
}

// The first failure in index order ends the writing there, on one thread or several; on
// one thread the indices after it are not computed either.
TEST(InOrderWritesTest, TheFirstFailureEndsTheWriting) {
  struct Case {
    std::size_t failingCompute, failingWrite;  // 9: none
    std::string thrown;
    std::vector<std::size_t> written;
    std::string serialCalls;
  };
  const std::vector<Case> cases = {
      {1, 9, "compute 1", {0}, "c0 w0 c1 "},
      {0, 9, "compute 0", {}, "c0 "},
      {9, 0, "write 0", {}, "c0 w0 "},
      {2, 1, "write 1", {0}, "c0 w0 c1 w1 "},
      {1, 2, "compute 1", {0}, "c0 w0 c1 "},
  };
  for (const bool serial : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.failingCompute) + " " + std::to_string(c.failingWrite) + (serial ? " serial" : ""));
      const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                                serial ? 1 : oneapi::tbb::this_task_arena::max_concurrency());
      CallRecord record;
      std::vector<std::size_t> written;
      std::string thrown;
      try {
        parallelForWritingInOrder(
            4,
            [&](std::size_t i) {
              record.add("c" + std::to_string(i));
              if (i == c.failingCompute) throw std::runtime_error("compute " + std::to_string(i));
            },
            [&](std::size_t i) {
              record.add("w" + std::to_string(i));
              if (i == c.failingWrite) throw std::runtime_error("write " + std::to_string(i));
              written.push_back(i);
            });
      } catch (const std::runtime_error& e) {
        thrown = e.what();
      }
      EXPECT_EQ(thrown, c.thrown);
      EXPECT_EQ(written, c.written);
      if (serial) {
        EXPECT_EQ(record.calls(), c.serialCalls);
      }
    }
  }
}

}  // namespace
