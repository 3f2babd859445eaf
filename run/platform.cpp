/*
 * Answers clock, heap and file queries through direct calls to the C library and the system,
 * keeping no state here.
 */
#include "run/platform.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include <time.h>

#include "run/glibc_heap.h"

long double processSeconds() {
  return static_cast<long double>(std::clock()) / CLOCKS_PER_SEC;
}

long double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long double>(now.tv_sec) + static_cast<long double>(now.tv_nsec) / 1e9L;
}

#if VORREL_TUNES_GLIBC_HEAP
void keepFreedHeapMemory() {
  // Setting a threshold by hand also stops glibc from adjusting it as blocks are freed. Blocks
  // from 32 MiB up are normally mapped singly and unmapped when freed; the heap's top is trimmed
  // only beyond 1 GiB free.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void releaseFreeHeapMemory() { malloc_trim(0); }
#else
void keepFreedHeapMemory() {}

void releaseFreeHeapMemory() {}
#endif

long double wallClockSeconds() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const long long ms =
      duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Whole seconds and remainder are converted apart: 1234567 ms gives 0.567 + 1234.
  return static_cast<long double>(ms % 1000) / 1000.0L + static_cast<long double>(ms / 1000);
}

bool sameExistingFile(const std::string& first, const std::string& second) {
  struct stat a;
  struct stat b;
  if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isNamedPipe(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}
