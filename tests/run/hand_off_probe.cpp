// Hands a number and an atomic counter, both made on the main thread, to a task of the
// scheduler: told to the checker (run/race_check.h) with the argument "told", else through
// the scheduler alone. Built with ThreadSanitizer only: told, the checker must see no race;
// untold, it must report the counter's, also under the suppressions of the scheduler.
#include <atomic>
#include <cstring>
#include <future>
#include <iostream>

#include <oneapi/tbb/task_arena.h>

#include "run/race_check.h"

namespace {

struct Handed {
  int number = 41;
  std::atomic<int> counter{0};
  std::promise<int> done;
};

// The task's work; the promise is always handed off, after the counter was touched.
void touch(Handed& handed) {
  handed.counter.fetch_add(1);
  handOffAcquire(&handed.done);
  handed.done.set_value(handed.counter.load());
}

// Has the arena's one worker start before the hand-off: a thread's start orders what its
// creator did before, which would hide the race.
void startTheWorker(oneapi::tbb::task_arena& arena) {
  std::promise<void> started;
  std::future<void> waiting = started.get_future();
  std::promise<void>* const shared = &started;
  handOffRelease(shared);
  arena.enqueue([shared] {
    std::promise<void>& mine = *handedOver(shared);
    handOffAcquire(&mine);
    mine.set_value();
  });
  waiting.wait();
}

}  // namespace

int main(int argc, char** argv) {
  const bool told = argc > 1 && std::strcmp(argv[1], "told") == 0;
  oneapi::tbb::task_arena arena(1, 0);
  startTheWorker(arena);
  Handed* const handed = new Handed;
  std::future<int> result = handed->done.get_future();
  if (told) {
    std::cout << handed->number << '\n';
    handOffRelease(handed);
    handOffRelease(&handed->done);
    arena.enqueue([handed] {
      Handed& mine = *handedOver(handed);
      handOffAcquire(&mine);
      mine.number += 1;
      touch(mine);
    });
  } else {
    handOffRelease(&handed->done);
    arena.enqueue([handed] { touch(*handedOver(handed)); });
  }
  std::cout << result.get() << '\n';
  if (told) std::cout << handed->number << '\n';
  delete handed;
  return 0;
}
