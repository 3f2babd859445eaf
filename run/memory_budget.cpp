#include "run/memory_budget.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

#include "run/address_space.h"
#include "run/cgroup.h"
#include "run/resident_ceiling.h"
#include "run/thread_limit.h"

namespace {

constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
// A cgroup v1 without a limit shows the largest page-aligned 63-bit number.
constexpr std::uint64_t noCgroupLimit = std::uint64_t{1} << 62;
// Address space that one more thread takes besides its stack: the heap arena that glibc
// reserves for it (64 MiB on 64-bit systems), seen as VmSize growing by that much per thread.
constexpr std::uint64_t arenaReservation = 64 * mebibyte;

std::uint64_t headroomOf(std::uint64_t limit, std::uint64_t used) { return used < limit ? limit - used : 0; }

// Without /proc: the free physical memory that the C library reports, else all of it.
std::uint64_t systemFreeMemory() {
  const long pageBytes = sysconf(_SC_PAGESIZE);
  long pages = sysconf(_SC_AVPHYS_PAGES);
  if (pages < 0) pages = sysconf(_SC_PHYS_PAGES);
  if (pageBytes <= 0 || pages <= 0) return unbounded;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes);
}

// The number after `key` on the first line starting with it, in kB; false when missing.
bool readKilobytes(const std::string& path, const std::string& key, std::uint64_t& bytes) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream fields(line.substr(key.size()));
    std::uint64_t kilobytes = 0;
    if (!(fields >> kilobytes)) return false;
    bytes = kilobytes * 1024;
    return true;
  }
  return false;
}

// A file holding one number; false when it is missing or holds something else ("max").
bool readNumber(const std::string& path, std::uint64_t& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

std::uint64_t physicalHeadroom(const std::string& root) {
  std::uint64_t bytes = 0;
  if (readKilobytes(root + "/proc/meminfo", "MemAvailable:", bytes)) return bytes;
  if (readKilobytes(root + "/proc/meminfo", "MemFree:", bytes)) return bytes;
  return systemFreeMemory();
}

// The number after `key` on the line "KEY NUMBER" of a cgroup's memory.stat; 0 when missing.
std::uint64_t statEntry(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string name;
  std::uint64_t value = 0;
  while (in >> name >> value)
    if (name == key) return value;
  return 0;
}

// The least headroom of the process's cgroup and the cgroups above it up to the mount. The
// usage counts the page cache of the files the group read; the inactive part of it is given
// back under pressure, so it counts as free.
std::uint64_t cgroupHeadroom(const std::string& root, bool memoryV1) {
  const char* limitFile = memoryV1 ? "/memory.limit_in_bytes" : "/memory.max";
  const char* usageFile = memoryV1 ? "/memory.usage_in_bytes" : "/memory.current";
  const char* reclaimable = memoryV1 ? "total_inactive_file" : "inactive_file";
  std::uint64_t headroom = unbounded;
  for (const std::string& directory : cgroupDirectories(root, memoryV1 ? "memory" : "")) {
    std::uint64_t limit = 0;
    std::uint64_t usage = 0;
    if (!readNumber(directory + limitFile, limit) || limit >= noCgroupLimit || !readNumber(directory + usageFile, usage))
      continue;
    usage = headroomOf(usage, statEntry(directory + "/memory.stat", reclaimable));
    headroom = std::min(headroom, headroomOf(limit, usage));
  }
  return headroom;
}

std::uint64_t addressSpaceHeadroom(const std::string& root, std::uint64_t limit) {
  if (limit == 0) return unbounded;
  std::uint64_t inUse = 0;
  readKilobytes(root + "/proc/self/status", "VmSize:", inUse);
  return headroomOf(limit, inUse);
}

}  // namespace

std::uint64_t residentHeadroom(const std::string& root) {
  return std::min({physicalHeadroom(root), cgroupHeadroom(root, false), cgroupHeadroom(root, true)});
}

std::uint64_t memoryBudget(const std::string& root, std::uint64_t addressSpaceLimit) {
  const std::uint64_t headroom = std::min(residentHeadroom(root), addressSpaceHeadroom(root, addressSpaceLimit));
  if (headroom == unbounded) return unbounded;
  const std::uint64_t margin = headroom / 8 + 64 * mebibyte;
  return headroomOf(headroom, margin);
}

std::uint64_t memoryBudget() { return memoryBudget("", addressSpaceLimit()); }

std::uint64_t residentCeiling(const std::string& root, std::uint64_t resident) {
  const std::uint64_t headroom = residentHeadroom(root);
  if (headroom == unbounded) return unbounded;
  const std::uint64_t margin = headroom / 16 + 64 * mebibyte;
  return resident + headroomOf(headroom, margin);
}

std::uint64_t residentCeiling() { return residentCeiling("", residentBytes()); }

int threadsWithinAddressSpace(const std::string& root, std::uint64_t addressSpaceLimit) {
  const std::uint64_t headroom = addressSpaceHeadroom(root, addressSpaceLimit);
  if (headroom == unbounded) return std::numeric_limits<int>::max();
  const std::uint64_t threads = headroom / 2 / (workerStackBytes() + arenaReservation);
  return static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, 1 << 20)));
}

int threadsWithinAddressSpace() { return threadsWithinAddressSpace("", addressSpaceLimit()); }
