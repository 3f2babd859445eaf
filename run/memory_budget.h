#ifndef VORREL_RUN_MEMORY_BUDGET_H
#define VORREL_RUN_MEMORY_BUDGET_H

#include <cstdint>
#include <string>

// What the process may still allocate, in bytes: the least of
//   the physical memory available ("MemAvailable" of /proc/meminfo; without it the free
//   memory that sysconf reports),
//   the headroom of its memory cgroup and of each cgroup above it (v2: memory.max less
//   memory.current; v1: memory.limit_in_bytes less memory.usage_in_bytes; either usage
//   without the page cache that can be reclaimed, inactive_file of memory.stat, in v1
//   total_inactive_file), and
//   when RLIMIT_AS is set, that limit less the address space in use ("VmSize" of
//   /proc/self/status: with the worker threads started, their stacks and heap arenas);
// less a margin of an eighth and 64 MiB. A source that cannot be read sets no bound; none
// at all gives UINT64_MAX.
std::uint64_t memoryBudget();

// The same from the files under `root` (prefixed to every path; "" for the real ones; sysconf
// always tells of this machine) and the given address-space limit (0 for none).
std::uint64_t memoryBudget(const std::string& root, std::uint64_t addressSpaceLimit);

// The least headroom of the physical memory and of the memory cgroups, as memoryBudget
// reads them (without the address space), and no margin; UINT64_MAX when none is read.
std::uint64_t residentHeadroom(const std::string& root);

// The resident memory that the process may reach: what it holds (`resident` bytes) and the
// resident headroom, less a margin of a sixteenth and 64 MiB, half the budget's, for what
// grows between two large blocks; UINT64_MAX without a bound. For a ResidentCeiling.
std::uint64_t residentCeiling();
std::uint64_t residentCeiling(const std::string& root, std::uint64_t resident);

// The most threads beside the calling one whose stacks and heap arenas take at most half
// of the address space left under RLIMIT_AS (at least 1; INT_MAX without a limit).
int threadsWithinAddressSpace();
int threadsWithinAddressSpace(const std::string& root, std::uint64_t addressSpaceLimit);

#endif
