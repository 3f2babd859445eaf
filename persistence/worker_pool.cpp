/*
 * Runs queued tasks on threads that sleep on a condition variable until there is work or a stop.
 * One mutex guards the queue and the stop flag.
 */
#include "persistence/worker_pool.h"

#include <utility>

#include "run/stopwatch.h"

WorkerPool::WorkerPool(int threads) {
  m_threads.reserve(static_cast<std::size_t>(threads));
  try {
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread
    // would end the process.
    stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock, so a worker between testing the condition and sleeping cannot miss the
    // wake-up.
    m_stopping = true;
    m_tasks.clear();
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads)
    if (thread.joinable()) thread.join();
  m_threads.clear();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_wake.notify_one();
}

void WorkerPool::work() {
  ThreadClockStopwatches threadClock;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
      if (m_stopping) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    // Runs with the mutex released, so other workers and submit are not held up.
    task();
  }
}

int resolveThreadCount(int threads) {
  if (threads > 0) return threads;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}
