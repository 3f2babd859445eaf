#ifndef VORREL_TESTS_RUN_SERIAL_AND_PARALLEL_H
#define VORREL_TESTS_RUN_SERIAL_AND_PARALLEL_H

// Runs a computation once with every parallel loop on the calling thread and once on the
// scheduler's default threads, for tests that require the same results either way.

#include <utility>

#include <oneapi/tbb/global_control.h>

template <typename Compute>
auto serialAndParallel(const Compute& compute) -> std::pair<decltype(compute()), decltype(compute())> {
  auto serial = [&] {
    const oneapi::tbb::global_control oneThread(oneapi::tbb::global_control::max_allowed_parallelism, 1);
    return compute();
  }();
  auto parallel = compute();
  return {std::move(serial), std::move(parallel)};
}

#endif
