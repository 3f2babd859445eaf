/*
 * Checks large allocations against one process-wide ceiling, held in an atomic, while a
 * thread-local flag exempts the thread that set it. Each check reads the resident size afresh, so
 * requests running at once do not count each other.
 */
#include "run/resident_ceiling.h"

#include <atomic>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> ceilingSet{ResidentCeiling::noCeiling};
thread_local bool settingThread = false;

}  // namespace

std::uint64_t residentBytes() {
  // Read with plain calls: this runs on the allocation of every large block.
  const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[128];
  const ssize_t length = read(file, text, sizeof text - 1);
  close(file);
  if (length <= 0) return 0;
  text[length] = '\0';
  unsigned long long size = 0;
  unsigned long long resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  const long pageBytes = sysconf(_SC_PAGESIZE);
  return pageBytes > 0 ? resident * static_cast<std::uint64_t>(pageBytes) : 0;
}

ResidentCeiling::ResidentCeiling(std::uint64_t ceiling) {
  settingThread = true;
  ceilingSet.store(ceiling, std::memory_order_relaxed);
}

ResidentCeiling::~ResidentCeiling() {
  // Clears the ceiling instead of restoring an earlier one, and the flag of the current thread, so
  // destruction belongs on the constructing thread.
  ceilingSet.store(noCeiling, std::memory_order_relaxed);
  settingThread = false;
}

void requireResidentRoom(std::size_t bytes) {
  const std::uint64_t ceiling = ceilingSet.load(std::memory_order_relaxed);
  if (ceiling == ResidentCeiling::noCeiling || settingThread) return;
  const std::uint64_t resident = residentBytes();
  // Testing resident first keeps the unsigned subtraction from wrapping. With ceiling 100 and
  // resident 90, 10 bytes pass and 11 throw.
  if (resident > ceiling || bytes > ceiling - resident) throw std::bad_alloc();
}

