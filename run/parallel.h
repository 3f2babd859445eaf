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
#include <oneapi/tbb/task_group.h>

#include "run/parallel_on_threads.h"
#include "run/sanitizers.h"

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
#if VORREL_THREAD_SANITIZED
  parallelForOnThreads(count, body);
#else
  // The loop's own context: a loop nested in a body of another loop whose other body threw
  // would otherwise be cancelled with it, and return as if done with its bodies skipped.
  oneapi::tbb::task_group_context context(oneapi::tbb::task_group_context::isolated);
  oneapi::tbb::this_task_arena::isolate([&] {
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, count),
        [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
          for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
        },
        oneapi::tbb::auto_partitioner(), context);
  });
#endif
}

#endif
