#ifndef VORREL_PERSISTENCE_WORKER_POOL_H
#define VORREL_PERSISTENCE_WORKER_POOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads taking tasks first in, first out. Tasks must not throw.
// The destructor waits for the running tasks and drops those not yet started. Stopwatches
// made inside a task read the processor clock of the worker's thread.
class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  void submit(std::function<void()> task);

 private:
  void work();
  void stop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

// The worker count that `threads` asks for: itself when positive, else the machine's
// hardware threads (at least 1).
int resolveThreadCount(int threads);

#endif
