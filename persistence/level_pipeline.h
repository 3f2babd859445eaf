#ifndef VORREL_PERSISTENCE_LEVEL_PIPELINE_H
#define VORREL_PERSISTENCE_LEVEL_PIPELINE_H

// Runs the steps 0..n-1 of a chain of levels, with one thread or several.
//
// Each step has five phases, given by the Work:
//   prepare(s)   on the calling thread, in step order (it may keep state from step s-1);
//   compute(s)   independent of the other steps;
//   restore(s)   after compute(s), independent of the other steps;
//   link(s)      for s > 0, needs restore(s-1) and restore(s);
//   finish(s, t) on the calling thread, in step order, with the step's elapsed time t;
// and answers level(s), the level that names step s in a failure, and (with several
// threads) workingSet(s), right after prepare(s), the bytes that compute(s) to link(s)
// are estimated to take, keptBytes(s), right after link(s), the bytes of what the step
// keeps from then on (its results, held until the run ends), and drop(s), which releases
// what compute(s), restore(s) and link(s) made so that they run again (on the calling
// thread, while no task runs).
//
// With one thread the phases run in that order on the calling thread, step after step.
// With more, compute, restore and link run as tasks on `threads` worker threads of the
// scheduler while the calling thread prepares the steps ahead, at most threads + 1 steps
// ahead of the last finished one. A step's compute starts only when its working set and
// those of the steps in flight (from the start of their compute to the end of their link)
// fit the memory budget beside what the linked steps keep; a step alone in flight always
// starts. The working sets count as larger once the heap is seen to hold more beyond its
// start and what the linked steps keep than those in flight (at the end of each compute,
// restore and link). At most restoresAtOnce steps restore at once, the lowest waiting
// step next: a restore's loops then have the threads that no compute holds, and what the
// restores hold in progress is that of a few steps (the lower steps link and release
// theirs sooner). A step whose compute ended waits for its restore without holding a
// thread. The log and console output of a step's phases is captured, each phase apart,
// and written out just before its finish, so every file and the log come out in step
// order, as with one thread; only the timing figures differ (a step's processor time is
// then that of the threads that ran its phases). A failure is raised after everything
// before its step was written, and with the output its step had made up to the failure,
// as a run of one thread does. Whatever a task throws is its step's failure.
//
// A phase that runs out of memory (isOutOfMemory) runs once more as with one thread: the
// budget shrinks below what was in flight (the working sets as they counted then, and
// what the linked steps kept), no task is left running, the steps above it that computed
// are dropped (they compute again after it), the heap returns its free memory, and the
// phase runs alone on the calling thread with its loops on that thread only. The output
// of the failed attempt is dropped, and nothing starts before the retry ended. The Work
// must leave a phase that failed so that it can run again. A failed allocation that ends
// the run is raised as "The computation ran out of memory on level L (...)", with one
// thread too; that failure is made without allocating.
//
// The calling thread counts in no thread limit: it prepares and finishes, and otherwise
// waits; the `threads` workers compute (ThreadLimit gives the scheduler room for them).
//
// Tasks never wait for each other: a compute's task goes on with the restore of the lowest
// waiting step while fewer than restoresAtOnce restore, the task of a restore with the
// next one after it (and the links it makes possible: a link runs in the task of whichever
// of its two restores ends last), and only the calling thread waits. Threads touch a
// step's data only in the phases above; the Work must keep the data of different steps
// apart (counted references are not thread-safe: never copy one that another thread may
// copy or release at the same time).

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "run/glibc_heap.h"
#include "run/out_of_memory.h"
#include "run/platform.h"
#include "run/race_check.h"
#include "run/stopwatch.h"
#include "run/tee_stream.h"

template <typename Work>
class LevelPipeline {
 public:
  static constexpr std::uint64_t unlimitedMemory = std::numeric_limits<std::uint64_t>::max();
  // Three keeps 2-D noise (2000^2 x 20 levels) 10% below the peak of four, for 4-8% of its
  // time; 3-D noise and smooth images take as long either way.
  static constexpr int restoresAtOnce = 3;

  LevelPipeline(Work& work, int steps, int threads, std::uint64_t memoryBudget = unlimitedMemory)
      : m_work(work), m_steps(steps), m_threads(threads < 1 ? 1 : threads), m_budget(memoryBudget) {}

  void run() {
    if (m_threads == 1)
      runInOrder();
    else
      runInParallel();
  }

 private:
  enum class Phase { none, prepare, compute, restore, link };
  enum class Next { wait, prepare, submit, end };

  struct StepState {
    // The output of prepare, compute, restore and link, in this order.
    LogCapture output[4];
    std::exception_ptr failure;  // under m_mutex once the step is handed over
    std::uint64_t workingSet = 0;
    std::uint64_t kept = 0;  // keptBytes once linked, until dropped
    long double worldStart = 0;
    double procSeconds = 0;  // processor seconds of the step's phases, summed
    double worldSeconds = 0;
    Phase retry = Phase::none;  // a phase to run again alone
    bool handedOver = false;    // its compute was handed to a task
    bool taken = false;         // and a task took it
    bool inFlight = false;
    bool reduced = false;         // its compute ended: it restores next
    bool restoreTaken = false;    // a task took its restore
    bool computed = false;        // its restore ended (or its step failed before)
    bool linkStarted = false;
    bool done = false;
  };

  void runInOrder() {
    for (int s = 0; s < m_steps; ++s) {
      Stopwatch step;
      try {
        m_work.prepare(s);
        m_work.compute(s);
        m_work.restore(s);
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
    // Where a retry runs alone, its loops too; made now, while memory is there.
    oneapi::tbb::task_arena alone(1, 1);
    alone.initialize();
    m_alone = &alone;
    m_heapAtStart = heapBytesInUse();
    const TasksEnded tasksEnded(*this);
    // What the tasks find made (the lock first of all); the rest they take under the lock.
    handOffRelease(&m_mutex);
    const int window = m_threads + 1;
    int prepared = 0;
    for (;;) {
      Next next = Next::wait;
      serve([&] { return (next = nextAction(prepared, window)) != Next::wait; });
      if (next == Next::end) return;
      if (next == Next::submit)
        submit(m_nextSubmit++);
      else
        prepareStep(prepared++);
    }
  }

  StepState& stateOf(int s) { return *m_states[static_cast<std::size_t>(s)]; }
  static LogCapture& outputOf(StepState& state, Phase phase) {
    return state.output[static_cast<int>(phase) - static_cast<int>(Phase::prepare)];
  }

  // Under the lock: what the calling thread does next, with `prepared` steps prepared.
  // Steps are handed over in order, every prepared one before the next is prepared; after
  // a failure only those below it, which are still to be written.
  Next nextAction(int prepared, int window) {
    if (m_nextSubmit < prepared && m_nextSubmit < m_firstFailure && admissible(m_nextSubmit)) return Next::submit;
    if (m_firstFailure == INT_MAX && m_nextSubmit == prepared && prepared < m_steps &&
        prepared - m_finished < window && !retrying())
      return Next::prepare;
    return m_finished == m_steps ? Next::end : Next::wait;
  }

  // Waits on the calling thread until ready() holds (read under the lock), finishing the
  // steps that are done in order and running the retries meanwhile.
  template <typename Ready>
  void serve(Ready ready) {
    for (;;) {
      bool finishNext = false;
      int retryStep = -1;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return nextIsDone() || retryStartable() >= 0 || ready(); });
        if (nextIsDone())
          finishNext = true;
        else if ((retryStep = retryStartable()) < 0)
          return;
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
    for (int s = m_finished; s < m_nextSubmit && s < m_firstFailure; ++s)
      if (stateOf(s).retry != Phase::none) return s;
    return -1;
  }

  // Under the lock: whether a retry waits to run, so that nothing else may start.
  bool retrying() {
    for (int s = m_finished; s < m_nextSubmit; ++s)
      if (stateOf(s).retry != Phase::none) return true;
    return false;
  }

  // Under the lock: whether step s may start its compute now.
  bool admissible(int s) {
    if (retrying()) return false;
    if (m_inFlight == 0) return true;
    return neededFor(stateOf(s).workingSet) <= static_cast<long double>(m_budget);
  }

  // Under the lock: the bytes that the steps in flight and `more` take as the working sets
  // count now, with what the linked steps keep.
  long double neededFor(std::uint64_t more) const {
    return m_scale * (static_cast<long double>(m_inFlightBytes) + more) + static_cast<long double>(m_keptBytes);
  }

  // Under the lock, at the end of a compute or link, with the heap's bytes in use: what the
  // process holds beyond its start and what the linked steps keep, against the working sets
  // in flight. When that is more, the working sets count as that much larger from now on
  // (learnt from the levels done, for the estimate is a guess). The results kept do not
  // count: a run's kept matrices would otherwise make every later step seem to take them.
  void learnWorkingSets(std::uint64_t heapInUse) {
    const std::uint64_t held = m_heapAtStart + m_keptBytes;
    if (m_inFlightBytes == 0 || heapInUse <= held) return;
    const long double ratio = static_cast<long double>(heapInUse - held) / m_inFlightBytes;
    if (ratio > m_scale) m_scale = ratio;
  }

  void finishStep() {
    StepState& state = stateOf(m_finished);
    for (LogCapture& output : state.output) {
      writeCapturedLog(output);
      output = LogCapture();
    }
    if (state.failure) std::rethrow_exception(state.failure);
    m_work.finish(m_finished, ElapsedTime{state.procSeconds, state.worldSeconds});
    ++m_finished;
  }

  // Prepares step s on the calling thread; a failure makes the step done.
  void prepareStep(int s) {
    StepState& state = stateOf(s);
    state.worldStart = wallClockSeconds();
    ThreadClockStopwatches threadClock;
    const auto prepare = [this, s, &state] {
      m_work.prepare(s);
      state.workingSet = m_work.workingSet(s);
    };
    if (!runPhase(s, Phase::prepare, false, prepare)) {
      serve([this] { return m_tasks == 0; });
      runAlone([&] { runPhase(s, Phase::prepare, true, prepare); });
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!state.failure) return;
    state.computed = true;
    markDone(state);
  }

  // Runs one phase of step s on this thread, its output going to the step's capture of the
  // phase. Returns false when it ran out of memory and has not run alone before (`again`):
  // other steps may have held memory, and its loops had helpers, each with its scratch. Its
  // output is then dropped, the budget shrinks below what was in flight, and it should run
  // again alone. Any other failure becomes the step's. Nothing here allocates once the body
  // ended.
  template <typename Body>
  bool runPhase(int s, Phase phase, bool again, const Body& body) noexcept {
    StepState& state = stateOf(s);
    LogCapture& output = outputOf(state, phase);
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
    if (!failure && phase != Phase::prepare) {
      const std::uint64_t heapInUse = heapBytesInUse();
      std::lock_guard<std::mutex> lock(m_mutex);
      // What a link keeps is no working set: it counts apart from its end on.
      if (phase == Phase::link) m_keptBytes += state.kept;
      learnWorkingSets(heapInUse);
    }
    const bool outOfMemory = isOutOfMemory(failure);
    const bool retry = outOfMemory && !again;
    if (retry) {
      {
        // What was in flight did not fit: from now on less has to.
        std::lock_guard<std::mutex> lock(m_mutex);
        const long double needed = neededFor(0);
        if (m_inFlightBytes > 0 && needed <= static_cast<long double>(m_budget))
          m_budget = needed >= 1 ? static_cast<std::uint64_t>(needed) - 1 : 0;
      }
      output = LogCapture();
      return false;
    }
    if (failure) fail(s, outOfMemory ? outOfMemoryOnLevel(failure, m_work.level(s)) : failure);
    return true;
  }

  // Makes `failure` that of step s unless it has one; the run ends at the lowest such step.
  void fail(int s, const std::exception_ptr& failure) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    StepState& state = stateOf(s);
    if (!state.failure) state.failure = failure;
    if (s < m_firstFailure) m_firstFailure = s;
  }

  // Hands a compute of step s, with the links it makes possible, to a worker.
  void submit(int s) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_tasks;
      StepState& state = stateOf(s);
      state.handedOver = true;
      state.inFlight = true;
      ++m_inFlight;
      m_inFlightBytes += state.workingSet;
      if (s < m_takeFrom) m_takeFrom = s;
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

  // Runs the pending retry of step s alone on the calling thread: the steps above it that
  // computed drop what they made (they compute again after it), the heap returns the
  // memory it keeps, and the retry's loops run on this thread only. The calling thread's
  // heap is the one the levels' files were read into, whose freed memory the workers' heaps
  // cannot take.
  void runRetry(int s) {
    Phase phase = Phase::none;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      phase = stateOf(s).retry;
      stateOf(s).retry = Phase::none;
    }
    dropStepsAbove(s);
    runAlone([&] { runPhases(s, phase, true); });
  }

  template <typename Body>
  void runAlone(const Body& body) {
    releaseFreeHeapMemory();
    m_alone->execute(body);
  }

  // With no task running: the steps above s and below any failure, handed over, are made
  // prepared ones again, to be handed over anew.
  void dropStepsAbove(int s) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int t = s + 1; t < m_nextSubmit && t < m_firstFailure; ++t) {
      StepState& state = stateOf(t);
      if (state.reduced) m_work.drop(t);
      outputOf(state, Phase::compute) = LogCapture();
      outputOf(state, Phase::restore) = LogCapture();
      outputOf(state, Phase::link) = LogCapture();
      if (state.inFlight) {
        --m_inFlight;
        m_inFlightBytes -= state.workingSet;
      }
      m_keptBytes -= state.kept;
      state.kept = 0;
      state.retry = Phase::none;
      state.handedOver = state.taken = state.inFlight = state.reduced = state.restoreTaken = state.computed =
          state.linkStarted = state.done = false;
    }
    if (s + 1 < m_nextSubmit && s + 1 < m_firstFailure) m_nextSubmit = s + 1;
    if (s + 1 < m_restoreFrom) m_restoreFrom = s + 1;
  }

  // A task: the compute of the lowest step handed over and not taken (the scheduler takes
  // the tasks of an arena in no strict order, and the lowest steps are the first to be
  // written), then the restores it may take, each with the links it makes possible.
  // Whatever escapes is the step's failure.
  void runTask() noexcept {
    handOffAcquire(&m_mutex);
    const TaskEnd end(*this);
    runGuarded(takeStep(), Phase::compute);
    for (int s; (s = takeRestore()) >= 0;) runGuarded(s, Phase::restore);
  }

  // A restore taken from the waiting steps holds its place among those at once until it
  // and its links ended.
  void runGuarded(int s, Phase phase) noexcept {
    try {
      runPhases(s, phase, false);
    } catch (...) {
      fail(s, std::current_exception());
      std::lock_guard<std::mutex> lock(m_mutex);
      StepState& state = stateOf(s);
      state.computed = true;
      if (!state.done) markDone(state);
    }
    if (phase != Phase::restore) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_restoring;
  }

  // The lowest step waiting for its restore, taken, while fewer than restoresAtOnce
  // restore; -1 otherwise. Every task asks before it ends, so none waits while one may start.
  int takeRestore() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (m_restoreFrom < m_steps && stateOf(m_restoreFrom).restoreTaken) ++m_restoreFrom;
    if (m_restoring >= restoresAtOnce) return -1;
    for (int s = m_restoreFrom; s < m_steps; ++s) {
      StepState& state = stateOf(s);
      if (!state.reduced || state.restoreTaken) continue;
      state.restoreTaken = true;
      ++m_restoring;
      return s;
    }
    return -1;
  }

  int takeStep() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    int s = m_takeFrom;
    while (!stateOf(s).handedOver || stateOf(s).taken) ++s;
    stateOf(s).taken = true;
    m_takeFrom = s + 1;
    return s;
  }

  void runPhases(int s, Phase phase, bool again) {
    {
      ThreadClockStopwatches threadClock;
      if (phase == Phase::compute)
        compute(s, again);
      else if (phase == Phase::restore)
        restoreAndLink(s, again);
      else
        link(s, again);
    }
    // The freed blocks of the level would otherwise stay in this thread's heap arena.
    releaseFreeHeapMemory();
  }

  void endTask() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_tasks;
    m_wake.notify_all();
  }

  // Ends a task when it leaves, however it leaves.
  class TaskEnd {
   public:
    explicit TaskEnd(LevelPipeline& pipeline) : m_pipeline(pipeline) {}
    TaskEnd(const TaskEnd&) = delete;
    TaskEnd& operator=(const TaskEnd&) = delete;
    ~TaskEnd() { m_pipeline.endTask(); }

   private:
    LevelPipeline& m_pipeline;
  };

  // A compute that runs again alone restores right after it; otherwise its step waits for
  // a task to take its restore.
  void compute(int s, bool again) {
    if (!runPhase(s, Phase::compute, again, [this, s] { m_work.compute(s); })) {
      askRetry(s, Phase::compute);
      return;
    }
    bool failed = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      StepState& state = stateOf(s);
      failed = static_cast<bool>(state.failure);
      if (!failed) {
        state.reduced = true;
        if (!again) return;
        state.restoreTaken = true;
      }
    }
    if (failed)
      linkRestored(s);
    else
      restoreAndLink(s, true);
  }

  void restoreAndLink(int s, bool again) {
    if (!runPhase(s, Phase::restore, again, [this, s] { m_work.restore(s); })) {
      askRetry(s, Phase::restore);
      return;
    }
    linkRestored(s);
  }

  // Step s restored, or failed before: the links that this makes possible.
  void linkRestored(int s) {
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
      if (s + 1 < m_steps) {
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
    const auto body = [this, s] {
      m_work.link(s);
      stateOf(s).kept = m_work.keptBytes(s);
    };
    if (!belowFailed && !runPhase(s, Phase::link, again, body)) {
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
  std::vector<std::unique_ptr<StepState>> m_states;
  oneapi::tbb::task_arena* m_arena = nullptr;
  oneapi::tbb::task_arena* m_alone = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Guarded by m_mutex:
  std::uint64_t m_budget;
  std::uint64_t m_heapAtStart = 0;  // set before any task
  long double m_scale = 1;          // of the working sets, learnt
  int m_takeFrom = 0;            // no step below it is handed over and not taken
  int m_tasks = 0;               // tasks handed over and not ended
  int m_restoring = 0;           // restores taken from the waiting steps and not ended
  int m_restoreFrom = 0;         // no step below it waits for its restore
  int m_inFlight = 0;            // steps handed over and not done
  std::uint64_t m_inFlightBytes = 0;
  std::uint64_t m_keptBytes = 0;  // of the linked steps
  int m_firstFailure = INT_MAX;  // lowest step with a failure that ends the run
  // Calling thread only (read under the lock by it alone):
  int m_nextSubmit = 0;          // the lowest prepared step not handed over
  int m_finished = 0;
};

#endif
