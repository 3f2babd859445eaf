#ifndef VORREL_PERSISTENCE_LEVEL_PIPELINE_H
#define VORREL_PERSISTENCE_LEVEL_PIPELINE_H

// Runs the steps 0..n-1 of a chain of levels, with one thread or several.
//
// Each step has four phases, given by the Work:
//   prepare(s)   on the calling thread, in step order (it may keep state from step s-1);
//   compute(s)   independent of the other steps;
//   link(s)      for s > 0, needs compute(s-1) and compute(s);
//   finish(s, t) on the calling thread, in step order, with the step's elapsed time t.
// With one thread the phases run in that order on the calling thread, step after step.
// With more, compute and link run on a worker pool while the calling thread prepares
// the steps ahead, at most `window` steps ahead of the last finished one. The log and
// console output of a step's first three phases is captured and written out just before
// its finish, so every file and the log come out in step order, as with one thread; only
// the timing figures differ (a step's processor time is then that of the threads that
// ran its phases). A failure is raised after everything before its step was written,
// and with the output its step had made up to the failure, as a run of one thread does.
//
// Threads touch a step's data only in the phases above; the Work must keep the data of
// different steps apart (counted references are not thread-safe: never copy one that
// another thread may copy or release at the same time).

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "persistence/worker_pool.h"
#include "run/platform.h"
#include "run/stopwatch.h"
#include "run/tee_stream.h"

template <typename Work>
class LevelPipeline {
 public:
  LevelPipeline(Work& work, int steps, int threads)
      : m_work(work), m_steps(steps), m_threads(threads < 1 ? 1 : threads) {}

  void run() {
    if (m_threads == 1)
      runInOrder();
    else
      runInParallel();
  }

 private:
  struct StepState {
    LogCapture log;
    std::exception_ptr failure;
    long double worldStart = 0;
    double procSeconds = 0;  // processor seconds of the step's phases, summed
    double worldSeconds = 0;
    bool computed = false;
    bool linkStarted = false;
    bool done = false;
  };

  void runInOrder() {
    for (int s = 0; s < m_steps; ++s) {
      Stopwatch step;
      m_work.prepare(s);
      m_work.compute(s);
      if (s > 0) m_work.link(s);
      m_work.finish(s, ElapsedTime{step.procTime(), step.worldTime()});
    }
  }

  void runInParallel() {
    m_states.resize(static_cast<std::size_t>(m_steps));
    for (auto& state : m_states) state = std::make_unique<StepState>();
    // Destroyed before the states: its destructor waits for the running tasks.
    WorkerPool pool(m_threads);
    const int window = m_threads + 1;
    int prepared = 0;
    for (; prepared < m_steps; ++prepared) {
      finishDoneSteps(prepared - window + 1);
      StepState& state = stateOf(prepared);
      bool failed = false;
      {
        CapturingLog capture(state.log);
        ThreadClockStopwatches threadClock;
        state.worldStart = wallClockSeconds();
        const long double procStart = threadSeconds();
        try {
          m_work.prepare(prepared);
        } catch (...) {
          state.failure = std::current_exception();
          failed = true;
        }
        state.procSeconds += static_cast<double>(threadSeconds() - procStart);
      }
      if (failed) {
        std::lock_guard<std::mutex> lock(m_mutex);
        state.computed = state.done = true;
        ++prepared;
        break;
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_prepared = prepared + 1;
      }
      const int s = prepared;
      pool.submit([this, s] { computeAndLink(s); });
    }
    finishDoneSteps(prepared);
  }

  StepState& stateOf(int s) { return *m_states[static_cast<std::size_t>(s)]; }

  // Finishes steps in order until step `until` - 1 is finished, waiting for them as needed;
  // then finishes whatever else is already done.
  void finishDoneSteps(int until) {
    for (;;) {
      StepState* state = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_finished >= m_steps) return;
        StepState& next = stateOf(m_finished);
        if (m_finished < until)
          m_stepDone.wait(lock, [&next] { return next.done; });
        else if (!next.done)
          return;
        state = &next;
      }
      writeCapturedLog(state->log);
      state->log = LogCapture();
      if (state->failure) std::rethrow_exception(state->failure);
      m_work.finish(m_finished, ElapsedTime{state->procSeconds, state->worldSeconds});
      ++m_finished;
    }
  }

  // One phase of step s on this worker thread, its output captured and its failure kept.
  template <typename Phase>
  void runPhase(int s, Phase phase) {
    StepState& state = stateOf(s);
    CapturingLog capture(state.log);
    const long double procStart = threadSeconds();
    try {
      phase();
    } catch (...) {
      state.failure = std::current_exception();
    }
    state.procSeconds += static_cast<double>(threadSeconds() - procStart);
  }

  void computeAndLink(int s) {
    runPhase(s, [this, s] { m_work.compute(s); });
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
      if (s + 1 < m_prepared) {
        StepState& next = stateOf(s + 1);
        if (next.computed && !next.linkStarted && !next.failure) next.linkStarted = linkNext = true;
      }
    }
    if (linkThis) link(s);
    if (linkNext) link(s + 1);
    // Each worker thread's pool would keep the peak of the levels it ran.
    releaseFreeHeapMemory();
  }

  // Runs link(s) unless step s-1 failed (then step s is never finished).
  void link(int s) {
    if (!stateOf(s - 1).failure) runPhase(s, [this, s] { m_work.link(s); });
    std::lock_guard<std::mutex> lock(m_mutex);
    markDone(stateOf(s));
  }

  // Under the lock.
  void markDone(StepState& state) {
    state.worldSeconds = static_cast<double>(wallClockSeconds() - state.worldStart);
    state.done = true;
    m_stepDone.notify_all();
  }

  Work& m_work;
  const int m_steps;
  const int m_threads;
  std::vector<std::unique_ptr<StepState>> m_states;
  std::mutex m_mutex;
  std::condition_variable m_stepDone;
  int m_prepared = 0;  // steps handed to the workers (guarded by m_mutex)
  int m_finished = 0;  // steps finished (calling thread only)
};

#endif
