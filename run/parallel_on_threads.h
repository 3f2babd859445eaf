#ifndef VORREL_RUN_PARALLEL_ON_THREADS_H
#define VORREL_RUN_PARALLEL_ON_THREADS_H

// The parallel loop of builds with the thread sanitizer. The scheduler's library is not
// built for the sanitizer, which therefore cannot see how it hands work and results between
// threads and would report that as races in every body (also where the loop's bookkeeping
// on the caller's stack is later reused). Here the bodies run on threads the loop starts and
// joins itself, so that the sanitizer checks the bodies against each other
// and against the caller. As many threads as the scheduler would use at most
// (its limit, and the calling thread's arena).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "run/loop_threads.h"

template <typename Body>
void parallelForOnThreads(std::size_t count, const Body& body) {
  const std::size_t threads = std::max<std::size_t>(1, std::min(count, loopThreads()));
  std::atomic<std::size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        body(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

#endif
