#include "persistence/level_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run/tee_stream.h"

namespace {

enum class Phase { none, prepare, compute, link };

// Writes one line per phase through the log, one console-only line from compute, and
// checks that link sees the values that both computes left.
class RecordingWork {
 public:
  // The values start at -1, which no compute produces, so a link that ran too early shows in the
  // log: link 1 without the result of step 0 would print 9 instead of 10.
  RecordingWork(int steps, Phase failingPhase = Phase::none, int failingStep = -1)
      : m_values(static_cast<std::size_t>(steps), -1), m_failingPhase(failingPhase), m_failingStep(failingStep) {}

  void prepare(int s) {
    fcout << "prepare " << s << std::endl;
    failIf(Phase::prepare, s);
    ++m_prepared;
    // The step just prepared counts as unfinished, so a strict one-by-one run already gives 1
    // here.
    m_mostAhead = std::max(m_mostAhead, m_prepared - m_finished);
  }
  void compute(int s) {
    // Later steps tend to finish first.
    std::this_thread::sleep_for(std::chrono::microseconds(200 * ((7 * s) % 5)));
    fcout << "compute " << s << std::endl;
    consoleOnly() << "console " << s << "\n";
    // The failure comes after the step's output and before its value is stored, so the log must
    // still hold the lines of the failing step.
    failIf(Phase::compute, s);
    m_values[static_cast<std::size_t>(s)] = 10 * s;
  }
  void link(int s) {
    // Reads the value of the step before, so it must not be called for step 0.
    fcout << "link " << s << " " << m_values[static_cast<std::size_t>(s - 1)] + m_values[static_cast<std::size_t>(s)]
          << std::endl;
    failIf(Phase::link, s);
  }
  void finish(int s, const ElapsedTime&) {
    fcout << "finish " << s << std::endl;
    ++m_finished;
  }

  int mostAhead() const { return m_mostAhead; }

 private:
  void failIf(Phase phase, int s) {
    if (phase == m_failingPhase && s == m_failingStep) throw std::runtime_error("failed at " + std::to_string(s));
  }

  std::vector<int> m_values;
  Phase m_failingPhase;
  int m_failingStep;
  int m_prepared = 0;  // calling thread only, like finish
  int m_finished = 0;
  int m_mostAhead = 0;
};

// The log of a run of one thread that stops inside step `last` after the line of
// `stopPhase` (Phase::none: runs to the end).
std::string expectedLog(int steps, bool console, int last = -1, Phase stopPhase = Phase::none) {
  std::ostringstream out;
  for (int s = 0; s < steps; ++s) {
    out << "prepare " << s << "\n";
    if (s == last && stopPhase == Phase::prepare) break;
    out << "compute " << s << "\n";
    if (console) out << "console " << s << "\n";
    if (s == last && stopPhase == Phase::compute) break;
    // The two neighbours add up to 10(s-1) + 10s; step 3 gives 20 + 30 = 50.
    if (s > 0) out << "link " << s << " " << 10 * (2 * s - 1) << "\n";
    if (s == last && stopPhase == Phase::link) break;
    out << "finish " << s << "\n";
  }
  return out.str();
}

// Sends std::cout and the log file side of fcout into strings for one test.
class LevelPipelineTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    m_savedCout = std::cout.rdbuf(&m_console);
    // The qualified call reaches the base class function that swaps the buffer.
    m_savedFile = fcout.std::ios::rdbuf(&m_file);
    fcout.clear();
    fcout.on = true;
  }
  void TearDown() override {
    fcout.on = false;
    // The buffers are members of the fixture, so the global streams must let go of them before it
    // is destroyed.
    fcout.std::ios::rdbuf(m_savedFile);
    std::cout.rdbuf(m_savedCout);
  }

  std::string console() const { return m_console.str(); }
  std::string file() const { return m_file.str(); }

 private:
  std::stringbuf m_console;
  std::stringbuf m_file;
  std::streambuf* m_savedCout = nullptr;
  std::streambuf* m_savedFile = nullptr;
};

TEST_P(LevelPipelineTest, WritesEveryStepInOrderAsOneThreadDoes) {
  const int steps = 23;
  RecordingWork work(steps);
  LevelPipeline<RecordingWork>(work, steps, GetParam()).run();
  EXPECT_EQ(file(), expectedLog(steps, false));
  EXPECT_EQ(console(), expectedLog(steps, true));
}

TEST_P(LevelPipelineTest, PreparesAtMostOneStepMoreThanThreadsAhead) {
  const int threads = GetParam();
  RecordingWork work(40);
  LevelPipeline<RecordingWork>(work, 40, threads).run();
  EXPECT_LE(work.mostAhead(), threads + 1);
}

TEST_P(LevelPipelineTest, AFailureComesAfterEveryEarlierStepWithItsStepsOutput) {
  // With a compute failure at step 6, steps 0 to 5 appear in full, followed by the prepare,
  // compute and console lines of step 6 and nothing of step 7, even if other threads had already
  // computed it.
  const int steps = 16;
  for (Phase phase : {Phase::prepare, Phase::compute, Phase::link}) {
    for (int failing : {0, 6, steps - 1}) {
      if (phase == Phase::link && failing == 0) continue;  // step 0 has no link
      SCOPED_TRACE("phase " + std::to_string(static_cast<int>(phase)) + " step " + std::to_string(failing));
      // Fresh buffers for each case, because the expected text covers a single run.
      std::stringbuf console;
      std::stringbuf file;
      std::cout.rdbuf(&console);
      fcout.std::ios::rdbuf(&file);
      RecordingWork work(steps, phase, failing);
      try {
        LevelPipeline<RecordingWork>(work, steps, GetParam()).run();
        ADD_FAILURE() << "no failure raised";
      } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "failed at " + std::to_string(failing));
      }
      EXPECT_EQ(file.str(), expectedLog(steps, false, failing, phase));
      EXPECT_EQ(console.str(), expectedLog(steps, true, failing, phase));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, LevelPipelineTest, ::testing::Values(1, 2, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "threads";
                         });

}  // namespace
