#ifndef VORREL_RUN_RESIDENT_CEILING_H
#define VORREL_RUN_RESIDENT_CEILING_H

#include <cstddef>
#include <cstdint>
#include <limits>

// The process's resident memory in bytes (the second number of /proc/self/statm, in pages);
// 0 where it cannot be read.
std::uint64_t residentBytes();

// While one lives, a large block (run/large_block_allocator.h), or an allocation of operator
// new of as many bytes, that would take the process's resident memory beyond `ceiling` bytes
// is refused with std::bad_alloc, as a block beyond an address-space limit is. Under a
// memory cgroup's limit, or short of physical memory, the system ends a process that grows
// beyond them instead of failing an allocation; the refusal comes first, so that the caller
// can run the work again with less beside it.
// The thread that sets the ceiling is not held to it: it does the work that runs one piece
// at a time (the levels' sets and files, and a level that runs again alone), whose failure
// could not be run again. One at a time; noCeiling sets none.
class ResidentCeiling {
 public:
  static constexpr std::uint64_t noCeiling = std::numeric_limits<std::uint64_t>::max();

  explicit ResidentCeiling(std::uint64_t ceiling);
  ~ResidentCeiling();
  ResidentCeiling(const ResidentCeiling&) = delete;
  ResidentCeiling& operator=(const ResidentCeiling&) = delete;
};

// Throws std::bad_alloc when `bytes` more would take the resident memory beyond the ceiling
// that is set, on any thread but the one that set it; costs one load without one.
void requireResidentRoom(std::size_t bytes);

#endif
