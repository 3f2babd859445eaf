#ifndef VORREL_PERSISTENCE_IN_ORDER_WRITES_H
#define VORREL_PERSISTENCE_IN_ORDER_WRITES_H

// Work computed side by side and written in order as it completes, so that a run stopped
// part way has written everything before the item it stopped in.

#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "run/parallel.h"

// Calls compute(i) for every i in 0..count-1 on a parallel loop, and write(i) for each i in
// order as soon as compute has ended for i and for every index before it: on the thread
// whose compute completed that prefix, never two writes at once. On one thread this is
// compute(0), write(0), compute(1), write(1), ... The first exception of a compute or a
// write, in index order, ends the writing there: it is rethrown once the computes already
// started have ended, and computes not started by then are skipped.
template <typename Compute, typename Write>
void parallelForWritingInOrder(std::size_t count, const Compute& compute, const Write& write) {
  std::mutex mutex;  // guards everything below
  std::vector<std::exception_ptr> failures(count);
  std::vector<char> computed(count, 0);
  std::size_t written = 0;  // the indices below it are written
  std::exception_ptr failure;  // the one that ended the writing
  parallelFor(count, [&](std::size_t i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (failure) return;
    }
    std::exception_ptr computeFailure;
    try {
      compute(i);
    } catch (...) {
      computeFailure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    failures[i] = computeFailure;
    computed[i] = 1;
    while (!failure && written < count && computed[written]) {
      failure = failures[written];
      if (failure) break;
      try {
        write(written);
      } catch (...) {
        failure = std::current_exception();
        break;
      }
      ++written;
    }
  });
  if (failure) std::rethrow_exception(failure);
}

#endif
