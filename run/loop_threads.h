#ifndef VORREL_RUN_LOOP_THREADS_H
#define VORREL_RUN_LOOP_THREADS_H

#include <algorithm>
#include <cstddef>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

// The threads that a loop of the scheduler may run on at most: its thread limit, within
// the calling thread's arena.
inline std::size_t loopThreads() {
  using oneapi::tbb::global_control;
  return std::min(global_control::active_value(global_control::max_allowed_parallelism),
                  static_cast<std::size_t>(oneapi::tbb::this_task_arena::max_concurrency()));
}

#endif
