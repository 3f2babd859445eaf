#ifndef VORREL_PERSISTENCE_LEVEL_PIPELINE_H
#define VORREL_PERSISTENCE_LEVEL_PIPELINE_H

// Runs the steps 0..n-1 of a chain of levels, with one thread or several.
//
// Each step has four phases, given by the Work:
//   prepare(s)   on the calling thread, in step order (it may keep state from step s-1);
//   compute(s)   independent of the other steps;
//   link(s)      for s > 0, needs compute(s-1) and compute(s);
//   finish(s, t) on the calling thread, in step order, with the step's elapsed time t;
// and answers level(s), the level that names step s in a failure, and (with several
// threads, right after prepare(s)) workingSet(s), the bytes that compute(s) and link(s)
// are estimated to take.
//
// With one thread the phases run in that order on the calling thread, step after step.
// With more, compute and link run as tasks on `threads` worker threads of the scheduler
// while the calling thread prepares the steps ahead, at most threads + 1 steps ahead of
// the last finished one. A step's compute starts only when its working set and those of
// the steps in flight (from the start of their compute to the end of their link) fit the
// memory budget; a step alone in flight always starts. The log and console output of a
// step's first three phases is captured and written out just before its finish, so every
// file and the log come out in step order, as with one thread; only the timing figures
// differ (a step's processor time is then that of the threads that ran its phases). A
// failure is raised after everything before its step was written, and with the output its
// step had made up to the failure, as a run of one thread does.
//
// A phase that runs out of memory (isOutOfMemory) while other phases ran beside it runs
// once more, alone on the calling thread, when no task is left running and the heap has
// returned their memory; the output of the failed attempt is dropped, and nothing starts
// before the retry ended. Steps that computed and wait for the retried one keep their
// memory. The Work must leave a phase that failed so that it can run again. A failed
// allocation that ends the run is raised as "The computation ran out of memory on level L
// (...)", with one thread too.
//
// The calling thread counts in no thread limit: it prepares and finishes, and otherwise
// waits; the `threads` workers compute (ThreadLimit gives the scheduler room for them).
//
// Tasks never wait for each other: a link runs in the task of whichever of its two
// computes ends last, and only the calling thread waits. Threads touch a step's data only
// in the phases above; the Work must keep the data of different steps apart (counted
// references are not thread-safe: never copy one that another thread may copy or release
// at the same time).

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "run/out_of_memory.h"
#include "run/platform.h"
#include "run/race_check.h"
#include "run/stopwatch.h"
#include "run/tee_stream.h"

template <typename Work>
class LevelPipeline {
 public:
  static constexpr std::uint64_t unlimitedMemory = std::numeric_limits<std::uint64_t>::max();

  LevelPipeline(Work& work, int steps, int threads, std::uint64_t memoryBudget = unlimitedMemory)
      : m_work(work), m_steps(steps), m_threads(threads < 1 ? 1 : threads), m_budget(memoryBudget) {}

  void run() {
    if (m_threads == 1)
      runInOrder();
    else
      runInParallel();
  }

 private:
  enum class Phase { none, compute, link };

  struct StepState {
    LogCapture log;
    std::exception_ptr failure;  // under m_mutex once the step is handed over
    std::uint64_t workingSet = 0;
    long double worldStart = 0;
    double procSeconds = 0;  // processor seconds of the step's phases, summed
    double worldSeconds = 0;
    Phase retry = Phase::none;  // a phase to run again alone
    bool inFlight = false;
    bool computed = false;
    bool linkStarted = false;
    bool done = false;
  };

  // What runPhase needs to know of the phases beside it.
  struct PhaseStart {
    int others;     // phases running when it started
    long serial;    // its number among all phases started
  };

  void runInOrder() {
    for (int s = 0; s < m_steps; ++s) {
      Stopwatch step;
      try {
        m_work.prepare(s);
        m_work.compute(s);
        if (s > 0) m_work.link(s);
      } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isOutOfMemory(failure)) std::rethrow_exception(outOfMemoryOnLevel(failure, m_work.level(s)));
        throw;
      }
      m_work.finish(s, ElapsedTime{step.procTime(), step.worldTime()});
    }
  }

  void runInParallel() {
    m_states.resize(static_cast<std::size_t>(m_steps));
    for (auto& state : m_states) state = std::make_unique<StepState>();
    // No slot is kept for the calling thread: it hands tasks over and waits, and the
    // `threads` workers compute.
    oneapi::tbb::task_arena arena(m_threads, 0);
    m_arena = &arena;
    const TasksEnded tasksEnded(*this);
    // What the tasks find made (the lock first of all); the rest they take under the lock.
    handOffRelease(&m_mutex);
    const int window = m_threads + 1;
    int steps = 0;  // steps that will be done
    for (int s = 0; s < m_steps; ++s) {
      if (!serve([&] { return (s - m_finished < window && !retrying()) || m_firstFailure < INT_MAX; })) break;
      if (!prepareStep(s)) {
        steps = s + 1;
        break;
      }
      if (!serve([&] { return admissible(s) || m_firstFailure < INT_MAX; })) break;
      submit(s);
      steps = s + 1;
    }
    serve([&] { return m_finished == steps; });
  }

  StepState& stateOf(int s) { return *m_states[static_cast<std::size_t>(s)]; }

  // Waits on the calling thread until ready() holds (read under the lock), finishing the
  // steps that are done in order and starting the retries meanwhile. Returns whether no
  // failure is known by then.
  template <typename Ready>
  bool serve(Ready ready) {
    for (;;) {
      bool finishNext = false;
      int retryStep = -1;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return nextIsDone() || retryStartable() >= 0 || ready(); });
        if (nextIsDone())
          finishNext = true;
        else if ((retryStep = retryStartable()) < 0)
          return m_firstFailure == INT_MAX;
      }
      if (finishNext)
        finishStep();
      else
        runRetry(retryStep);
    }
  }

  // Under the lock.
  bool nextIsDone() { return m_finished < m_steps && stateOf(m_finished).done; }

  // Under the lock: the step of the retry to start now, -1 when none. A retry runs alone,
  // lowest step first, and only when no failure before it ends the run anyway.
  int retryStartable() {
    if (m_tasks > 0) return -1;
    for (int s = m_finished; s < m_submitted && s < m_firstFailure; ++s)
      if (stateOf(s).retry != Phase::none) return s;
    return -1;
  }

  // Under the lock: whether a retry waits to run, so that nothing else may start.
  bool retrying() {
    for (int s = m_finished; s < m_submitted; ++s)
      if (stateOf(s).retry != Phase::none) return true;
    return false;
  }

  // Under the lock: whether step s may start its compute now.
  bool admissible(int s) {
    if (retrying()) return false;
    if (m_inFlight == 0) return true;
    const std::uint64_t needed = stateOf(s).workingSet;
    return m_inFlightBytes <= m_budget && needed <= m_budget - m_inFlightBytes;
  }

  void finishStep() {
    StepState& state = stateOf(m_finished);
    writeCapturedLog(state.log);
    state.log = LogCapture();
    if (state.failure) std::rethrow_exception(state.failure);
    m_work.finish(m_finished, ElapsedTime{state.procSeconds, state.worldSeconds});
    ++m_finished;
  }

  // Prepares step s on the calling thread; false when it failed (the step is then done).
  bool prepareStep(int s) {
    StepState& state = stateOf(s);
    state.worldStart = wallClockSeconds();
    ThreadClockStopwatches threadClock;
    const auto prepare = [this, s, &state] {
      m_work.prepare(s);
      state.workingSet = m_work.workingSet(s);
    };
    if (!runPhase(s, false, prepare)) {
      serve([this] { return m_tasks == 0; });
      releaseFreeHeapMemory();
      runPhase(s, true, prepare);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!state.failure) return true;
    state.computed = true;
    markDone(state);
    return false;
  }

  // Runs one phase of step s on this thread and adds its output to the step's capture.
  // Returns false when it ran out of memory beside other phases and has not run again
  // before (`again`): its output is then dropped, and it should run again alone.
  template <typename Body>
  bool runPhase(int s, bool again, const Body& body) {
    StepState& state = stateOf(s);
    PhaseStart start{};
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      start = PhaseStart{m_phasesRunning++, ++m_phasesStarted};
    }
    LogCapture output;
    std::exception_ptr failure;
    const long double procStart = threadSeconds();
    {
      CapturingLog capture(output);
      try {
        body();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    state.procSeconds += static_cast<double>(threadSeconds() - procStart);
    const bool outOfMemory = isOutOfMemory(failure);
    bool besideOthers = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      --m_phasesRunning;
      besideOthers = start.others > 0 || m_phasesStarted != start.serial;
    }
    if (outOfMemory && besideOthers && !again) return false;
    state.log.file << output.file.str();
    state.log.console << output.console.str();
    if (!failure) return true;
    if (outOfMemory) failure = outOfMemoryOnLevel(failure, m_work.level(s));
    std::lock_guard<std::mutex> lock(m_mutex);
    state.failure = failure;
    if (s < m_firstFailure) m_firstFailure = s;
    return true;
  }

  // Hands a compute of step s, with the links it makes possible, to a worker. A task
  // computes the lowest step handed over and not started: the scheduler takes the tasks
  // of an arena in no strict order, and the lowest steps are the first to be written.
  void submit(int s) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_tasks;
      StepState& state = stateOf(s);
      state.inFlight = true;
      ++m_inFlight;
      m_inFlightBytes += state.workingSet;
      m_submitted = s + 1;
    }
    // The task reads the pipeline from the scheduler's memory (see handedOver).
    LevelPipeline* const pipeline = this;
    try {
      m_arena->enqueue([pipeline] { handedOver(pipeline)->runTask(); });
    } catch (...) {
      endTask();
      throw;
    }
  }

  // Runs the pending retry of step s alone on the calling thread, once the heap returned
  // the memory it keeps: the calling thread's heap is the one the levels' files were read
  // into, whose freed memory the workers' heaps cannot take.
  void runRetry(int s) {
    Phase phase = Phase::none;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      phase = stateOf(s).retry;
      stateOf(s).retry = Phase::none;
    }
    releaseFreeHeapMemory();
    runPhases(s, phase, true);
  }

  void runTask() {
    handOffAcquire(&m_mutex);
    int s = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      s = m_started++;
    }
    runPhases(s, Phase::compute, false);
    endTask();
  }

  void runPhases(int s, Phase phase, bool again) {
    {
      ThreadClockStopwatches threadClock;
      if (phase == Phase::compute)
        computeAndLink(s, again);
      else
        link(s, again);
    }
    // The freed blocks of the level would otherwise stay in this thread's heap arena.
    releaseFreeHeapMemory();
  }

  void endTask() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_tasks;
    m_wake.notify_all();
  }

  void computeAndLink(int s, bool again) {
    if (!runPhase(s, again, [this, s] { m_work.compute(s); })) {
      askRetry(s, Phase::compute);
      return;
    }
    bool linkThis = false;
    bool linkNext = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      StepState& state = stateOf(s);
      state.computed = true;
      if (s == 0 || state.failure) {
        markDone(state);
      } else if (stateOf(s - 1).computed && !state.linkStarted) {
        state.linkStarted = linkThis = true;
      }
      if (s + 1 < m_submitted) {
        StepState& next = stateOf(s + 1);
        if (next.computed && !next.linkStarted && !next.failure) next.linkStarted = linkNext = true;
      }
    }
    if (linkThis) link(s, false);
    if (linkNext) link(s + 1, false);
  }

  // Runs link(s) unless step s-1 failed (then step s is never finished).
  void link(int s, bool again) {
    bool belowFailed = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      belowFailed = static_cast<bool>(stateOf(s - 1).failure);
    }
    if (!belowFailed && !runPhase(s, again, [this, s] { m_work.link(s); })) {
      askRetry(s, Phase::link);
      return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    markDone(stateOf(s));
  }

  void askRetry(int s, Phase phase) {
    std::lock_guard<std::mutex> lock(m_mutex);
    stateOf(s).retry = phase;
  }

  // Under the lock.
  void markDone(StepState& state) {
    state.worldSeconds = static_cast<double>(wallClockSeconds() - state.worldStart);
    state.done = true;
    if (state.inFlight) {
      state.inFlight = false;
      --m_inFlight;
      m_inFlightBytes -= state.workingSet;
    }
    m_wake.notify_all();
  }

  // Waits, when the run ends or fails, until no task is left that could touch the steps.
  class TasksEnded {
   public:
    explicit TasksEnded(LevelPipeline& pipeline) : m_pipeline(pipeline) {}
    TasksEnded(const TasksEnded&) = delete;
    TasksEnded& operator=(const TasksEnded&) = delete;
    ~TasksEnded() {
      std::unique_lock<std::mutex> lock(m_pipeline.m_mutex);
      m_pipeline.m_wake.wait(lock, [this] { return m_pipeline.m_tasks == 0; });
    }

   private:
    LevelPipeline& m_pipeline;
  };

  Work& m_work;
  const int m_steps;
  const int m_threads;
  const std::uint64_t m_budget;
  std::vector<std::unique_ptr<StepState>> m_states;
  oneapi::tbb::task_arena* m_arena = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Guarded by m_mutex:
  int m_submitted = 0;           // steps whose compute was handed over
  int m_started = 0;             // steps whose compute a task took
  int m_tasks = 0;               // tasks handed over and not ended
  int m_inFlight = 0;            // steps handed over and not done
  std::uint64_t m_inFlightBytes = 0;
  int m_phasesRunning = 0;
  long m_phasesStarted = 0;
  int m_firstFailure = INT_MAX;  // lowest step with a failure that ends the run
  // Calling thread only:
  int m_finished = 0;
};

#endif
