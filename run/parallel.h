#ifndef VORREL_RUN_PARALLEL_H
#define VORREL_RUN_PARALLEL_H

// The loops inside a level that may run on several threads. They run on the one
// work-stealing scheduler of the process, so a level's loop uses the threads that other
// levels leave idle; each runs isolated, so a thread waiting for its loop's end takes no
// unrelated work (another level) in the meantime. Under a thread limit of one
// (ThreadLimit with threads=1) a loop runs on the calling thread, index after index.
//
// A body must touch only what belongs to its own index (counted references are not
// thread-safe: it may read shared objects through const members, never copy or release a
// reference that another index may touch) and must write nothing to the log: a worker's
// output would land in another level's capture.

#include <cstddef>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "run/race_check.h"

// Whether the scheduler's thread limit leaves loops the calling thread only.
inline bool loopsRunSerially() {
  using oneapi::tbb::global_control;
  return global_control::active_value(global_control::max_allowed_parallelism) <= 1;
}

// Calls body(i) for every i in 0..count-1, in any order and on any threads. The first
// exception thrown by a body is rethrown here once the other bodies stopped.
template <typename Body>
void parallelFor(std::size_t count, const Body& body) {
  if (count == 0) return;
  if (count == 1 || loopsRunSerially()) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  // The caller's work before the loop comes before every body, and every body before the
  // caller's work after it; the bodies stay unordered among themselves. The scheduler
  // copies the range and the lambda below into its own memory (see handedOver).
  using Range = oneapi::tbb::blocked_range<std::size_t>;
  struct Loop {
    const Body* body;
    char start;
    char end;
  };
  Loop loop{&body, 0, 0};
  const Loop* const context = &loop;
  handOffRelease(&loop.start);
  const HandOffAtExit bodiesDone(handOffAcquire, &loop.end);
  oneapi::tbb::this_task_arena::isolate([context, count] {
    oneapi::tbb::parallel_for(Range(0, count), [context](const Range& handedRange) {
      const Loop* const mine = handedOver(context);
      const Range range = handedOver(handedRange);
      handOffAcquire(&mine->start);
      const HandOffAtExit rangeDone(handOffRelease, &mine->end);
      for (std::size_t i = range.begin(); i != range.end(); ++i) (*mine->body)(i);
    });
  });
}

#endif
