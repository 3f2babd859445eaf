#ifndef VORREL_RUN_THREAD_LIMIT_H
#define VORREL_RUN_THREAD_LIMIT_H

#include <cstddef>
#include <memory>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

// The threads that the option `threads` gives a task over `levels` levels: the option
// when positive, else (0 or negative) the processors that the process can keep busy
// (availableCpus: its affinity mask and CPU quota); but no more than can ever be busy: the
// levels computed beside each other or the hardware threads that the loops inside one level
// can use, whichever is more.
int resolveThreadCount(int threads, int levels);

// The stack size of the worker threads: the larger of the scheduler's and the C library's
// default for new threads (glibc's follows the stack limit, ulimit -s; others' is often far
// smaller).
std::size_t workerStackBytes();

// The scheduler's thread limit of one task, held for the task's lifetime.
//
// With one thread, every level and every loop runs on the calling thread, in order. With
// N > 1, N threads compute: the level pipeline computes on N worker threads while the
// calling thread only prepares and finishes the levels (it mostly waits), so the scheduler
// may run N + 1 threads; the loops that the calling thread runs itself (run() puts them
// into an arena of N) have the calling thread and N - 1 workers. The workers start here,
// each with a stack of workerStackBytes(). Under a limit of the address space all threads
// share one heap, and the default count (option 0 or below) takes no more threads than
// fit in half of the address space left (threadsWithinAddressSpace).
class ThreadLimit {
 public:
  // Throws a std::runtime_error naming the option when the threads cannot be started.
  ThreadLimit(int threadsOption, int levels);
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

  int threads() const { return m_threads; }

  // Calls body on the calling thread, its loops limited as above.
  template <typename Body>
  void run(const Body& body) const {
    if (m_arena)
      m_arena->execute(body);
    else
      body();
  }

 private:
  const int m_threads;
  oneapi::tbb::global_control m_parallelism;
  std::unique_ptr<oneapi::tbb::global_control> m_stackSize;
  std::unique_ptr<oneapi::tbb::task_arena> m_arena;
};

#endif
