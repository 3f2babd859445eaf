// Runs a task of 16 levels with the default thread count, its loop's bodies sleeping so that
// every thread takes part, and prints the task's thread count.
#include <chrono>
#include <iostream>
#include <thread>

#include "run/parallel.h"
#include "run/thread_limit.h"

int main() {
  const ThreadLimit limit(0, 16);
  limit.run([] { parallelFor(64, [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }); });
  std::cout << limit.threads() << '\n';
  return 0;
}
