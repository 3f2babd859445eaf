#include "run/thread_limit.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run/address_space.h"
#include "run/available_cpus.h"
#include "run/memory_budget.h"
#include "run/message_builder.h"
#include "run/race_check.h"

namespace {

using oneapi::tbb::global_control;

void* doNothing(void*) { return nullptr; }

// Starts `threads` threads with the workers' stack size, all alive at once, and ends them
// again; throws naming the option when one cannot be started. The scheduler starts its
// workers only when work comes, and a failure there would end the process.
void requireStartableThreads(int threads, std::size_t stackBytes, int option) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  std::vector<pthread_t> started;
  int error = 0;
  for (int i = 0; i < threads && error == 0; ++i) {
    pthread_t thread;
    error = pthread_create(&thread, &attributes, doNothing, nullptr);
    if (error == 0) started.push_back(thread);
  }
  pthread_attr_destroy(&attributes);
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  if (error != 0) {
    std::string message;
    message << "Cannot start " << threads << " threads (option threads=" << option
            << "): " << std::strerror(error);
    throw std::runtime_error(message);
  }
}

// Has the scheduler start its `threads` workers now, while the memory for their stacks is
// there, instead of when the levels come: a worker that cannot be started then ends the
// process. Each task waits (a second at most) until all have arrived, so that no worker
// runs two of them.
void startWorkers(int threads) {
  struct Gathering {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int left = 0;
    int threads = 0;
  } gathering;
  gathering.threads = threads;
  Gathering* const shared = &gathering;
  oneapi::tbb::task_arena arena(threads, 0);
  handOffRelease(shared);
  for (int i = 0; i < threads; ++i)
    arena.enqueue([shared] {
      Gathering& mine = *handedOver(shared);
      handOffAcquire(&mine);
      std::unique_lock<std::mutex> lock(mine.mutex);
      ++mine.arrived;
      mine.changed.notify_all();
      mine.changed.wait_for(lock, std::chrono::seconds(1), [&mine] { return mine.arrived == mine.threads; });
      ++mine.left;
      mine.changed.notify_all();
    });
  std::unique_lock<std::mutex> lock(gathering.mutex);
  gathering.changed.wait(lock, [&gathering] { return gathering.left == gathering.threads; });
}

// The thread count of the option, the default one kept within a limit of the address space.
int startableThreadCount(int option, int levels) {
  // Before any thread starts allocating.
  boundHeapsUnderAnAddressSpaceLimit();
  int threads = resolveThreadCount(option, levels);
  if (option <= 0) threads = std::min(threads, threadsWithinAddressSpace());
  if (threads > 1) requireStartableThreads(threads, workerStackBytes(), option);
  return threads;
}

}  // namespace

std::size_t workerStackBytes() {
  std::size_t bytes = global_control::active_value(global_control::thread_stack_size);
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    std::size_t threadBytes = 0;
    if (pthread_attr_getstacksize(&attributes, &threadBytes) == 0) bytes = std::max(bytes, threadBytes);
    pthread_attr_destroy(&attributes);
  }
  return bytes;
}

int resolveThreadCount(int threads, int levels) {
  const unsigned reported = std::thread::hardware_concurrency();
  const int hardware = reported > 0 ? static_cast<int>(reported) : 1;
  if (threads <= 0) threads = availableCpus();
  return std::min(threads, std::max({levels, hardware, 1}));
}

ThreadLimit::ThreadLimit(int threadsOption, int levels)
    : m_threads(startableThreadCount(threadsOption, levels)),
      m_parallelism(global_control::max_allowed_parallelism,
                    static_cast<std::size_t>(m_threads == 1 ? 1 : m_threads + 1)) {
  if (m_threads == 1) return;
  m_stackSize.reset(new global_control(global_control::thread_stack_size, workerStackBytes()));
  m_arena.reset(new oneapi::tbb::task_arena(m_threads));
  m_arena->initialize();
  startWorkers(m_threads);
}
