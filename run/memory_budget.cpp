#include "run/memory_budget.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "run/address_space.h"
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
  return unbounded;
}

struct CgroupMount {
  std::string root;        // the hierarchy's directory that is mounted
  std::string mountPoint;  // where it is mounted
};

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// The mount of the cgroup v2 hierarchy (memoryV1 false) or of the v1 memory controller.
bool findCgroupMount(const std::string& root, bool memoryV1, CgroupMount& mount) {
  std::ifstream in(root + "/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::istringstream tail(line.substr(dash + 3));
    std::string id, parent, device, type, source, superOptions;
    CgroupMount found;
    if (!(head >> id >> parent >> device >> found.root >> found.mountPoint)) continue;
    if (!(tail >> type >> source >> superOptions)) continue;
    if (memoryV1) {
      const std::vector<std::string> options = splitOn(superOptions, ',');
      if (type != "cgroup" || std::find(options.begin(), options.end(), "memory") == options.end()) continue;
    } else if (type != "cgroup2") {
      continue;
    }
    mount = found;
    return true;
  }
  return false;
}

// The process's path in the v2 hierarchy ("0::PATH") or in the v1 memory hierarchy.
bool findCgroupPath(const std::string& root, bool memoryV1, std::string& path) {
  std::ifstream in(root + "/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::vector<std::string> names = splitOn(controllers, ',');
    const bool matches = memoryV1 ? std::find(names.begin(), names.end(), "memory") != names.end()
                                  : line.compare(0, first, "0") == 0 && controllers.empty();
    if (!matches) continue;
    path = line.substr(second + 1);
    return true;
  }
  return false;
}

// The least headroom of the process's cgroup and the cgroups above it up to the mount.
std::uint64_t cgroupHeadroom(const std::string& root, bool memoryV1) {
  CgroupMount mount;
  std::string path;
  if (!findCgroupMount(root, memoryV1, mount) || !findCgroupPath(root, memoryV1, path)) return unbounded;
  // The path is seen from the hierarchy's root; the mount shows mount.root there.
  std::string below;
  if (mount.root == "/")
    below = path;
  else if (path.compare(0, mount.root.size(), mount.root) == 0)
    below = path.substr(mount.root.size());
  const char* limitFile = memoryV1 ? "/memory.limit_in_bytes" : "/memory.max";
  const char* usageFile = memoryV1 ? "/memory.usage_in_bytes" : "/memory.current";
  std::uint64_t headroom = unbounded;
  for (;;) {
    while (!below.empty() && below.back() == '/') below.pop_back();
    const std::string directory = root + mount.mountPoint + below;
    std::uint64_t limit = 0;
    std::uint64_t usage = 0;
    if (readNumber(directory + limitFile, limit) && limit < noCgroupLimit && readNumber(directory + usageFile, usage))
      headroom = std::min(headroom, headroomOf(limit, usage));
    if (below.empty()) break;
    const std::size_t slash = below.rfind('/');
    below.erase(slash == std::string::npos ? 0 : slash);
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

std::uint64_t memoryBudget(const std::string& root, std::uint64_t addressSpaceLimit) {
  const std::uint64_t headroom = std::min({physicalHeadroom(root), cgroupHeadroom(root, false),
                                           cgroupHeadroom(root, true), addressSpaceHeadroom(root, addressSpaceLimit)});
  if (headroom == unbounded) return unbounded;
  const std::uint64_t margin = headroom / 8 + 64 * mebibyte;
  return headroomOf(headroom, margin);
}

std::uint64_t memoryBudget() { return memoryBudget("", addressSpaceLimit()); }

int threadsWithinAddressSpace(const std::string& root, std::uint64_t addressSpaceLimit) {
  const std::uint64_t headroom = addressSpaceHeadroom(root, addressSpaceLimit);
  if (headroom == unbounded) return std::numeric_limits<int>::max();
  const std::uint64_t threads = headroom / 2 / (workerStackBytes() + arenaReservation);
  return static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, 1 << 20)));
}

int threadsWithinAddressSpace() { return threadsWithinAddressSpace("", addressSpaceLimit()); }
