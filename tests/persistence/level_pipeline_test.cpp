#include "persistence/level_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run/glibc_heap.h"
#include "run/parallel.h"
#include "run/tee_stream.h"
#include "run/thread_limit.h"

// Fault injection: every allocation through operator new fails on a thread that armed
// failAllocationsOnThisThread(), until disarmFailingAllocations() ends that on all threads.
namespace {
std::atomic<int> allocationRun{1};
thread_local int failingRun = 0;
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  if (failingRun == allocationRun.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

void failAllocationsOnThisThread() { failingRun = allocationRun.load(); }
void disarmFailingAllocations() { ++allocationRun; }

enum class Phase { none, prepare, compute, restore, link };

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::prepare: return "prepare";
    case Phase::compute: return "compute";
    case Phase::restore: return "restore";
    case Phase::link: return "link";
    default: return "none";
  }
}

// A failure that a Work raises in one phase of one step: on its first `attempts` runs, after
// sleeping `sleepMs` milliseconds. With `beside`, its first run fails only once another
// phase runs beside it (a second at most), and the compute of the step before a failing
// prepare waits for that prepare to start. With `heapGone`, every allocation fails on the
// thread of its first run from the throw on.
struct Fault {
  enum Kind { error, noMemory };
  Phase phase = Phase::none;
  int step = -1;
  Kind kind = error;
  int attempts = INT_MAX;
  int sleepMs = 0;
  bool beside = false;
  bool heapGone = false;
};

constexpr int firstLevel = 10;  // the level of step 0

// Writes one line per phase through the log, one console-only line from compute, and
// checks that link sees the values that both restores left. Counts the phases running at
// once, the restores running at once and the steps between the start of their compute and
// the end of their link (or their drop). A run of the faulty phase after its first runs a
// loop, counting its threads.
class RecordingWork {
 public:
  explicit RecordingWork(int steps, Fault fault = Fault(), std::uint64_t workingSet = 1)
      : m_values(static_cast<std::size_t>(steps), -1), m_attempts(static_cast<std::size_t>(steps), 0),
        m_started(static_cast<std::size_t>(steps), 0), m_fault(fault), m_workingSet(workingSet) {}

  int level(int s) const { return firstLevel + s; }
  std::uint64_t workingSet(int) const { return m_workingSet; }
  std::uint64_t keptBytes(int) const { return 0; }

  void prepare(int s) {
    const Active active(*this);
    fcout << "prepare " << s << std::endl;
    failIf(Phase::prepare, s);
    ++m_prepared;
    m_mostAhead = std::max(m_mostAhead, m_prepared - m_finished);
  }
  void compute(int s) {
    const Active active(*this);
    if (!m_started[static_cast<std::size_t>(s)]) {
      m_started[static_cast<std::size_t>(s)] = 1;
      const int inFlight = ++m_inFlight;
      raiseMost(m_stepsInFlight, inFlight);
      if (m_retried) raiseMost(m_inFlightAfterRetry, inFlight);
    }
    if (m_fault.beside && m_fault.phase == Phase::prepare && s == m_fault.step - 1) waitFor(m_faultStarted);
    // Later steps tend to finish first.
    std::this_thread::sleep_for(std::chrono::microseconds(200 * ((7 * s) % 5 + 1)));
    fcout << "compute " << s << std::endl;
    consoleOnly() << "console " << s << "\n";
    failIf(Phase::compute, s);
    m_values[static_cast<std::size_t>(s)] = 5 * s;
  }
  void restore(int s) {
    const Active active(*this);
    const Restoring restoring(*this);
    std::this_thread::sleep_for(std::chrono::microseconds(m_restoreMicroseconds));
    fcout << "restore " << s << std::endl;
    failIf(Phase::restore, s);
    m_values[static_cast<std::size_t>(s)] *= 2;
    if (s == 0) end(s);
  }
  void link(int s) {
    const Active active(*this);
    fcout << "link " << s << " " << m_values[static_cast<std::size_t>(s - 1)] + m_values[static_cast<std::size_t>(s)]
          << std::endl;
    failIf(Phase::link, s);
    end(s);
  }
  void drop(int s) {
    m_values[static_cast<std::size_t>(s)] = -1;
    if (m_started[static_cast<std::size_t>(s)] == 1) --m_inFlight;
    m_started[static_cast<std::size_t>(s)] = 0;
  }
  void finish(int s, const ElapsedTime&) {
    fcout << "finish " << s << std::endl;
    ++m_finished;
  }

  void setRestoreMicroseconds(int microseconds) { m_restoreMicroseconds = microseconds; }

  int mostAhead() const { return m_mostAhead; }
  int mostStepsInFlight() const { return m_stepsInFlight; }
  int mostRestoring() const { return m_mostRestoring; }
  // Of the runs of the faulty phase after its first: the most other phases beside one.
  int mostBesideRetry() const { return m_besideRetry; }
  int faultyRuns() const { return m_attempts[static_cast<std::size_t>(std::max(m_fault.step, 0))]; }
  // Steps in flight (the faulty one among them) when the faulty phase ran again; the most
  // in flight after that.
  int inFlightAtRetry() const { return m_inFlightAtRetry; }
  int mostInFlightAfterRetry() const { return m_inFlightAfterRetry; }
  // The threads of the loop of the faulty phase's last run (0: none ran).
  std::size_t retryLoopThreads() const { return m_retryLoopThreads; }

 private:
  // Counts a phase as running for its scope.
  class Active {
   public:
    explicit Active(RecordingWork& work) : m_work(work) {
      if (++m_work.m_active > 1 && m_work.m_faultStarted) m_work.m_besideFault = true;
    }
    ~Active() { --m_work.m_active; }

   private:
    RecordingWork& m_work;
  };

  class Restoring {
   public:
    explicit Restoring(RecordingWork& work) : m_work(work) {
      raiseMost(m_work.m_mostRestoring, ++m_work.m_restoring);
    }
    ~Restoring() { --m_work.m_restoring; }

   private:
    RecordingWork& m_work;
  };

  // Waits until the flag is set, a second at most.
  static void waitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  static void raiseMost(std::atomic<int>& most, int value) {
    int seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
  }

  void end(int s) {
    m_started[static_cast<std::size_t>(s)] = 2;
    --m_inFlight;
  }

  void failIf(Phase phase, int s) {
    if (phase != m_fault.phase || s != m_fault.step) return;
    const int attempt = ++m_attempts[static_cast<std::size_t>(s)];
    if (attempt > 1) {
      m_retried = true;
      raiseMost(m_besideRetry, m_active.load() - 1);
      m_inFlightAtRetry = m_inFlight.load();
      std::mutex mutex;
      std::set<std::thread::id> threads;
      parallelFor(32, [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
      });
      m_retryLoopThreads = threads.size();
    }
    if (attempt > m_fault.attempts) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(m_fault.sleepMs));
    if (m_fault.beside && attempt == 1) {
      m_faultStarted = true;
      if (m_active > 1) m_besideFault = true;
      waitFor(m_besideFault);
    }
    const bool heapGone = m_fault.heapGone && attempt == 1;
    if (m_fault.kind == Fault::noMemory) {
      if (heapGone) failAllocationsOnThisThread();
      throw std::bad_alloc();
    }
    const std::runtime_error failure("failed at " + std::to_string(s));
    if (heapGone) failAllocationsOnThisThread();
    throw failure;
  }

  std::vector<int> m_values;
  std::vector<int> m_attempts;  // runs of the faulty phase, per step
  std::vector<char> m_started;  // per step: 0 not started, 1 in flight, 2 ended
  Fault m_fault;
  std::uint64_t m_workingSet;
  std::atomic<int> m_active{0};
  std::atomic<int> m_restoring{0};
  std::atomic<int> m_mostRestoring{0};
  int m_restoreMicroseconds = 100;
  std::atomic<int> m_inFlight{0};
  std::atomic<int> m_stepsInFlight{0};
  std::atomic<int> m_besideRetry{0};
  std::atomic<int> m_inFlightAtRetry{0};
  std::atomic<int> m_inFlightAfterRetry{0};
  std::atomic<std::size_t> m_retryLoopThreads{0};
  std::atomic<bool> m_retried{false};  // the faulty phase ran a second time
  std::atomic<bool> m_faultStarted{false};  // the first run of the faulty phase began
  std::atomic<bool> m_besideFault{false};   // and another phase ran beside it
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
    out << "restore " << s << "\n";
    if (s == last && stopPhase == Phase::restore) break;
    if (s > 0) out << "link " << s << " " << 10 * (2 * s - 1) << "\n";
    if (s == last && stopPhase == Phase::link) break;
    out << "finish " << s << "\n";
  }
  return out.str();
}

// Sends std::cout and the log file side of fcout into strings, under the thread limit of
// the test's thread count.
class LevelPipelineTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    m_limit.reset(new ThreadLimit(threads(), 64));
    m_savedCout = std::cout.rdbuf(&m_console);
    m_savedFile = fcout.std::ios::rdbuf(&m_file);
    fcout.clear();
    fcout.on = true;
  }
  void TearDown() override {
    fcout.on = false;
    fcout.std::ios::rdbuf(m_savedFile);
    std::cout.rdbuf(m_savedCout);
    m_limit.reset();
  }

  int threads() const { return GetParam(); }
  std::string console() const { return m_console.str(); }
  std::string file() const { return m_file.str(); }
  void clearOutput() {
    m_console.str("");
    m_file.str("");
  }

  // Runs the pipeline on `work`; returns the message of the failure it raised ("" for none).
  template <typename Work>
  std::string run(Work& work, int steps, std::uint64_t budget = LevelPipeline<Work>::unlimitedMemory) {
    try {
      m_limit->run([&] { LevelPipeline<Work>(work, steps, threads(), budget).run(); });
    } catch (const std::exception& failure) {
      disarmFailingAllocations();
      return failure.what();
    }
    disarmFailingAllocations();
    return "";
  }

 private:
  std::unique_ptr<ThreadLimit> m_limit;
  std::stringbuf m_console;
  std::stringbuf m_file;
  std::streambuf* m_savedCout = nullptr;
  std::streambuf* m_savedFile = nullptr;
};

TEST_P(LevelPipelineTest, WritesEveryStepInOrderAsOneThreadDoes) {
  const int steps = 23;
  RecordingWork work(steps);
  EXPECT_EQ(run(work, steps), "");
  EXPECT_EQ(file(), expectedLog(steps, false));
  EXPECT_EQ(console(), expectedLog(steps, true));
}

TEST_P(LevelPipelineTest, PreparesAtMostOneStepMoreThanThreadsAhead) {
  RecordingWork work(40);
  EXPECT_EQ(run(work, 40), "");
  EXPECT_LE(work.mostAhead(), threads() + 1);
}

TEST_P(LevelPipelineTest, AFailureComesAfterEveryEarlierStepWithItsStepsOutput) {
  const int steps = 16;
  for (Fault::Kind kind : {Fault::error, Fault::noMemory}) {
    for (Phase phase : {Phase::prepare, Phase::compute, Phase::restore, Phase::link}) {
      for (int failing : {0, 6, steps - 1}) {
        if (phase == Phase::link && failing == 0) continue;  // step 0 has no link
        SCOPED_TRACE(std::string(phaseName(phase)) + " step " + std::to_string(failing) +
                     (kind == Fault::noMemory ? " out of memory" : ""));
        clearOutput();
        Fault fault;
        fault.phase = phase;
        fault.step = failing;
        fault.kind = kind;
        RecordingWork work(steps, fault);
        // Out of memory, the phase runs once more alone, and fails again.
        EXPECT_EQ(run(work, steps), kind == Fault::error ? "failed at " + std::to_string(failing)
                                                         : "The computation ran out of memory on level " +
                                                               std::to_string(firstLevel + failing) +
                                                               " (std::bad_alloc)");
        EXPECT_EQ(file(), expectedLog(steps, false, failing, phase));
        EXPECT_EQ(console(), expectedLog(steps, true, failing, phase));
      }
    }
  }
}

// A link that fails late, while the link above it already runs: that link must learn of
// the failure below it without racing with its writer (run under ThreadSanitizer).
TEST_P(LevelPipelineTest, ALinkFailingLateStopsTheRunAtItsStep) {
  const int steps = 12;
  for (int failing : {1, 5}) {
    SCOPED_TRACE("link of step " + std::to_string(failing));
    clearOutput();
    Fault fault;
    fault.phase = Phase::link;
    fault.step = failing;
    fault.sleepMs = 30;
    RecordingWork work(steps, fault);
    EXPECT_EQ(run(work, steps), "failed at " + std::to_string(failing));
    EXPECT_EQ(file(), expectedLog(steps, false, failing, Phase::link));
  }
}

// Restores far slower than computes: the steps wait for their restores, never more than
// restoresAtOnce restoring (each with its own thread while the threads allow), and the
// output is that of one thread. Whether the threads meet in time is up to the system's
// scheduler, which a loaded machine (the sanitizer stage runs tests side by side) may keep
// from waking a worker for the whole run: the bound must be reached in one of a few runs,
// each with restores slower than the one before.
TEST_P(LevelPipelineTest, AtMostRestoresAtOnceStepsRestore) {
  const int steps = 30;
  const int bound = LevelPipeline<RecordingWork>::restoresAtOnce;
  int mostRestoring = 0;
  int mostInFlight = 0;
  for (int attempt = 0; attempt < 5 && mostRestoring < std::min(bound, threads()); ++attempt) {
    clearOutput();
    RecordingWork work(steps);
    work.setRestoreMicroseconds(4000 << attempt);
    EXPECT_EQ(run(work, steps), "");
    EXPECT_EQ(file(), expectedLog(steps, false));
    EXPECT_EQ(console(), expectedLog(steps, true));
    EXPECT_LE(work.mostRestoring(), std::min(bound, threads()));
    mostRestoring = std::max(mostRestoring, work.mostRestoring());
    mostInFlight = std::max(mostInFlight, work.mostStepsInFlight());
  }
  EXPECT_EQ(mostRestoring, std::min(bound, threads()));
  if (threads() > bound) {
    EXPECT_GT(mostInFlight, bound);
  }
}

TEST_P(LevelPipelineTest, AMemoryBudgetBoundsTheStepsInFlightWithTheSameOutput) {
  const int steps = 20;
  const std::uint64_t workingSet = 1000;
  struct Case {
    std::uint64_t budget;
    int mostInFlight;
  };
  // Below one working set a step still starts alone.
  for (const Case& c : {Case{10, 1}, Case{workingSet, 1}, Case{2 * workingSet + 1, 2}}) {
    SCOPED_TRACE("budget " + std::to_string(c.budget));
    clearOutput();
    RecordingWork work(steps, Fault(), workingSet);
    EXPECT_EQ(run(work, steps, c.budget), "");
    EXPECT_EQ(file(), expectedLog(steps, false));
    EXPECT_EQ(console(), expectedLog(steps, true));
    EXPECT_LE(work.mostStepsInFlight(), c.mostInFlight);
  }
}

TEST_P(LevelPipelineTest, APhaseOutOfMemoryBesideOthersRunsAgainAlone) {
  const int steps = 16;
  for (Phase phase : {Phase::prepare, Phase::compute, Phase::restore, Phase::link}) {
    SCOPED_TRACE(phaseName(phase));
    clearOutput();
    Fault fault;
    fault.phase = phase;
    fault.step = 6;
    fault.kind = Fault::noMemory;
    fault.attempts = 1;
    fault.beside = threads() > 1;  // with one thread nothing runs beside it
    RecordingWork work(steps, fault);
    const std::string failure = run(work, steps);
    if (threads() == 1) {
      // Nothing ran beside it.
      EXPECT_EQ(failure, "The computation ran out of memory on level 16 (std::bad_alloc)");
      EXPECT_EQ(file(), expectedLog(steps, false, 6, phase));
      continue;
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(work.faultyRuns(), 2);
    EXPECT_EQ(work.mostBesideRetry(), 0);
    // Its loops run on one thread, and no step but its own holds memory: the steps above
    // that computed dropped it and computed again.
    EXPECT_EQ(work.retryLoopThreads(), 1u);
    EXPECT_EQ(work.inFlightAtRetry(), phase == Phase::prepare ? 0 : 1);
    // The output of the failed attempt is dropped.
    EXPECT_EQ(file(), expectedLog(steps, false));
    EXPECT_EQ(console(), expectedLog(steps, true));
  }
}

// What was in flight when a phase ran out of memory did not fit: fewer steps follow. The
// faulty compute is slow, so that a full window of steps (threads + 1) is in flight then.
TEST_P(LevelPipelineTest, RunningOutOfMemoryLowersTheBudgetBelowWhatWasInFlight) {
  if (threads() == 1) GTEST_SKIP() << "one thread has no budget";
  const int steps = 30;
  Fault fault;
  fault.phase = Phase::compute;
  fault.step = 4;
  fault.kind = Fault::noMemory;
  fault.attempts = 1;
  fault.sleepMs = 50;
  // Working sets far above what the heap holds, so that only the failure lowers the budget.
  RecordingWork work(steps, fault, std::uint64_t{1} << 30);
  EXPECT_EQ(run(work, steps), "");
  EXPECT_EQ(work.faultyRuns(), 2);
  EXPECT_EQ(file(), expectedLog(steps, false));
  EXPECT_LE(work.mostInFlightAfterRetry(), threads());
}

// A phase that fails alone, after which every allocation on its thread fails: the run still
// ends with that step's failure and every earlier step written, rather than the process
// aborting or the message turning into the allocation's.
TEST_P(LevelPipelineTest, AFailureWithNoMemoryLeftOnItsThreadEndsTheRunAtItsStep) {
  for (Fault::Kind kind : {Fault::error, Fault::noMemory}) {
    for (Phase phase : {Phase::compute, Phase::restore, Phase::link}) {
      SCOPED_TRACE(std::string(phaseName(phase)) + (kind == Fault::noMemory ? " out of memory" : ""));
      clearOutput();
      const int failing = 3;
      const int steps = failing + 1;  // nothing is prepared beside the failing phase
      Fault fault;
      fault.phase = phase;
      fault.step = failing;
      fault.kind = kind;
      fault.heapGone = true;
      RecordingWork work(steps, fault, 1000);
      // A budget below one working set: every step computes alone.
      EXPECT_EQ(run(work, steps, 1), kind == Fault::error ? "failed at 3"
                                                           : "The computation ran out of memory on level 13 "
                                                             "(std::bad_alloc)");
      EXPECT_EQ(file(), expectedLog(steps, false, failing, phase));
      EXPECT_EQ(console(), expectedLog(steps, true, failing, phase));
    }
  }
}

// Steps that hold heldBytes from their compute to the end of their link, announcing
// `announced` of them; step `keeper` keeps `kept` bytes from its link to the end of the run.
// Counts the steps holding at once from step `watchedFrom` on.
class HoldingWork {
 public:
  static constexpr std::size_t heldBytes = std::size_t{8} << 20;
  static constexpr int watchedFrom = 12;

  HoldingWork(int steps, std::uint64_t announced, int keeper = -1, std::size_t kept = 0)
      : m_held(static_cast<std::size_t>(steps)), m_announced(announced), m_keeper(keeper), m_keptBytes(kept) {}

  int level(int s) const { return s; }
  // The keeper's kept bytes are part of its own working set while it links.
  std::uint64_t workingSet(int s) const { return m_announced + keptBytes(s); }
  std::uint64_t keptBytes(int s) const { return s == m_keeper ? m_keptBytes : 0; }
  void prepare(int) {}
  void compute(int s) {
    m_held[static_cast<std::size_t>(s)].assign(heldBytes, 1);
    const int holding = ++m_holding;
    if (s >= watchedFrom) {
      int seen = m_mostHolding.load();
      while (holding > seen && !m_mostHolding.compare_exchange_weak(seen, holding)) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (s == 0) release(s);
  }
  void restore(int) {}
  void link(int s) {
    release(s);
    if (s == m_keeper) m_kept.assign(m_keptBytes, 1);
  }
  void drop(int s) {
    release(s);
    if (s == m_keeper) std::vector<char>().swap(m_kept);
  }
  void finish(int, const ElapsedTime&) {}

  int mostHolding() const { return m_mostHolding; }

 private:
  void release(int s) {
    std::vector<char>& held = m_held[static_cast<std::size_t>(s)];
    if (held.empty()) return;
    std::vector<char>().swap(held);
    --m_holding;
  }

  std::vector<std::vector<char>> m_held;
  std::vector<char> m_kept;
  const std::uint64_t m_announced;
  const int m_keeper;
  const std::size_t m_keptBytes;
  std::atomic<int> m_holding{0};
  std::atomic<int> m_mostHolding{0};
};

TEST_P(LevelPipelineTest, TheWorkingSetsLearnWhatTheStepsDoneHeld) {
  if (threads() == 1) GTEST_SKIP() << "one thread has no budget";
  if (heapBytesInUse() == 0) GTEST_SKIP() << "the heap tells nothing of its use";
  const int steps = 40;
  HoldingWork work(steps, HoldingWork::heldBytes / 10);
  // Room for two steps as they are, for twenty as they are announced.
  EXPECT_EQ(run(work, steps, 2 * HoldingWork::heldBytes), "");
  EXPECT_LE(work.mostHolding(), 2);
}

// What the linked steps keep takes from the budget, but does not make the steps in flight
// count as larger: late steps still compute side by side.
TEST_P(LevelPipelineTest, WhatLinkedStepsKeepTakesRoomButIsNoWorkingSet) {
  if (threads() == 1) GTEST_SKIP() << "one thread has no budget";
  if (heapBytesInUse() == 0) GTEST_SKIP() << "the heap tells nothing of its use";
  const int steps = 40;
  const std::size_t kept = 8 * HoldingWork::heldBytes;
  HoldingWork work(steps, HoldingWork::heldBytes, 1, kept);
  // Room for what step 1 keeps and for three steps in flight.
  EXPECT_EQ(run(work, steps, kept + 3 * HoldingWork::heldBytes + HoldingWork::heldBytes / 2), "");
  EXPECT_GE(work.mostHolding(), 2);
  EXPECT_LE(work.mostHolding(), 3);
}

// One level whose compute runs a loop of sleeping bodies, recording the threads they ran on.
class LoopingWork {
 public:
  explicit LoopingWork(int bodyMilliseconds) : m_bodyMilliseconds(bodyMilliseconds) {}
  int level(int s) const { return s; }
  std::uint64_t workingSet(int) const { return 1; }
  std::uint64_t keptBytes(int) const { return 0; }
  void prepare(int) {}
  void compute(int) {
    parallelFor(48, [this](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(m_bodyMilliseconds));
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_threads.insert(std::this_thread::get_id());
    });
  }
  void restore(int) {}
  void link(int) {}
  void drop(int) {}
  void finish(int, const ElapsedTime&) {}

  std::size_t threadsUsed() const { return m_threads.size(); }

 private:
  const int m_bodyMilliseconds;
  std::mutex m_mutex;
  std::set<std::thread::id> m_threads;
};

// A loaded machine may keep a worker asleep through one run (see above): more than one
// thread must take part in one of a few runs, each longer than the one before (the last
// runs 1.5 s), and never more than the limit.
TEST_P(LevelPipelineTest, ALevelsLoopsUseTheThreadsThatNoOtherLevelTakes) {
  std::size_t mostUsed = 0;
  const int attempts = threads() == 1 ? 1 : 5;
  for (int attempt = 0; attempt < attempts && mostUsed < 2; ++attempt) {
    LoopingWork work(2 << attempt);
    EXPECT_EQ(run(work, 1), "");
    EXPECT_LE(work.threadsUsed(), static_cast<std::size_t>(threads()));
    mostUsed = std::max(mostUsed, work.threadsUsed());
  }
  if (threads() == 1)
    EXPECT_EQ(mostUsed, 1u);
  else
    EXPECT_GT(mostUsed, 1u);
}

INSTANTIATE_TEST_SUITE_P(Threads, LevelPipelineTest, ::testing::Values(1, 2, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "threads";
                         });

}  // namespace
