/*
 * Checks how much memory, how many threads and how many heaps a process may take, worked out from
 * /proc, the cgroup files and an address-space limit. Several tests build a FakeRoot from a map of
 * paths to file texts and hand its path to the functions under test, so the expected figures
 * follow from those texts. Tests that read the machine itself can only check bounds. The test of
 * glibc's heap lowers a limit of its whole process, so it does its work in a child process.
 */
#include "run/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "run/address_space.h"
#include "run/glibc_heap.h"
#include "run/resident_ceiling.h"
#include "run/thread_limit.h"
#include "tests/run/fake_root.h"

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// The budget that a headroom of `bytes` leaves.
std::uint64_t budgetOf(std::uint64_t bytes) { return bytes - bytes / 8 - 64 * MiB; }

// MemAvailable is 8388608 kB, which is the 8 GiB of `available`. MemFree is smaller, so a reader
// that took it instead would give a different budget.
const char* const meminfo = "MemTotal:       16000000 kB\nMemFree:         2000000 kB\nMemAvailable:    8388608 kB\n";
const std::uint64_t available = 8 * GiB;
// The fourth field of a mountinfo line is the directory that is mounted and the fifth is where.
// Here the root of the cgroup2 hierarchy is at /sys/fs/cgroup, so the group /job has its files in
// /sys/fs/cgroup/job.
const char* const mountsV2 =
    "24 1 0:22 / /sys rw - sysfs sysfs rw\n"
    "30 24 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";

// `files` maps paths under the fake root to their texts. `headroom` is in bytes, before a margin
// is taken off.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::uint64_t headroom;
};

// A cgroup leaves its limit less its usage, with the inactive file pages counted as free, and the
// least of the groups and the system's memory decides. With a limit of 4096 MiB, a usage of 4032
// MiB and 2944 MiB of inactive file pages, 64 + 2944 = 3008 MiB remain. Inactive pages beyond the
// usage add nothing: the headroom stops at the limit.
TEST(MemoryBudget, TakesTheLeastHeadroomOfMemoryAndCgroupsLessAMargin) {
  // A group's path is taken relative to the mounted directory: /a/abc/def under a mount of /a/abc
  // is /sys/fs/cgroup/def. The match must end at a whole path component, or /a/abcdef would
  // wrongly get the limit of /a/abc. For v1 the total_ figure of memory.stat counts, 3 GiB here
  // against 1 GiB for the group alone.
  const Case cases[] = {
      {"physical memory only", {{"/proc/meminfo", meminfo}}, available},
      {"a kernel without MemAvailable", {{"/proc/meminfo", "MemTotal: 16000000 kB\nMemFree: 1048576 kB\n"}}, GiB},
      {"a v2 limit on the process's cgroup",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "4294967296\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.current", "1073741824\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/memory.current", "9000000000\n"}},
       3 * GiB},
      {"a tighter v2 limit above the process's cgroup",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.current", "1073741824\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "3221225472\n"},
        {"/sys/fs/cgroup/user.slice/memory.current", "2147483648\n"}},
       GiB},
      {"no v2 limit at all",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/memory.current", "1073741824\n"}},
       available},
      {"a v1 limit seen inside a container (its cgroup is the mount's root)",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n0::/\n"},
        {"/proc/self/mountinfo",
         "40 36 0:36 /docker/abc /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "2147483648\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "536870912\n"}},
       GiB + GiB / 2},
      {"a v1 cgroup below the mounted root, without a limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/jobs/one\n"},
        {"/proc/self/mountinfo", "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
        {"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "536870912\n"}},
       available},
      {"usage above the limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/jobs/one\n"},
        {"/proc/self/mountinfo", "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
        {"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "1073741824\n"},
        {"/sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "2147483648\n"}},
       0},
      {"the page cache of a v2 cgroup that can be reclaimed",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/job/memory.max", "4294967296\n"},
        {"/sys/fs/cgroup/job/memory.current", "4227858432\n"},
        {"/sys/fs/cgroup/job/memory.stat", "anon 536870912\nfile 3623878656\nactive_file 536870912\n"
                                          "inactive_file 3087007744\nslab 1000\n"}},
       4 * GiB - 4227858432 + 3087007744},
      {"the page cache of a v1 cgroup, with the groups below it",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/jobs/one\n"},
        {"/proc/self/mountinfo", "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
        {"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "4294967296\n"},
        {"/sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "4227858432\n"},
        {"/sys/fs/cgroup/memory/jobs/one/memory.stat",
         "cache 3623878656\ninactive_file 1073741824\ntotal_cache 3623878656\ntotal_inactive_file 3221225472\n"}},
       4 * GiB - 4227858432 + 3221225472},
      {"more inactive file pages than usage",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/job/memory.max", "4294967296\n"},
        {"/sys/fs/cgroup/job/memory.current", "1073741824\n"},
        {"/sys/fs/cgroup/job/memory.stat", "inactive_file 2147483648\n"}},
       4 * GiB},
      {"a v2 mount of a directory whose name begins the process's (another group)",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/a/abcdef\n"},
        {"/proc/self/mountinfo", "30 24 0:26 /a/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/memory.max", "1073741824\n"},
        {"/sys/fs/cgroup/memory.current", "536870912\n"}},
       available},
      {"a v2 cgroup below the mounted directory",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/a/abc/def\n"},
        {"/proc/self/mountinfo", "30 24 0:26 /a/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/def/memory.max", "max\n"},
        {"/sys/fs/cgroup/def/memory.current", "536870912\n"},
        {"/sys/fs/cgroup/memory.max", "2147483648\n"},
        {"/sys/fs/cgroup/memory.current", "536870912\n"}},
       GiB + GiB / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRoot root(c.files);
    // The 0 means that no address-space limit applies, so the files alone decide.
    const std::uint64_t budget = memoryBudget(root.path(), 0);
    // budgetOf() is unsigned and would wrap around for a headroom of 0, where the budget has to be
    // 0.
    if (c.headroom < 64 * MiB)
      EXPECT_EQ(budget, 0u);
    else
      EXPECT_EQ(budget, budgetOf(c.headroom));
    EXPECT_EQ(residentHeadroom(root.path()), c.headroom);
    // The ceiling leaves the process what it holds and half the budget's margin.
    const std::uint64_t resident = 300 * MiB;
    // For 8 GiB of headroom this is 512 + 64 = 576 MiB, so the ceiling is 300 + 8192 - 576 = 7916
    // MiB.
    const std::uint64_t room = c.headroom / 16 + 64 * MiB;
    // With less headroom than `room` the ceiling is what the process already holds, not a wrapped
    // difference.
    EXPECT_EQ(residentCeiling(root.path(), resident), resident + (c.headroom > room ? c.headroom - room : 0));
  }
}

// The status file reports 512 MiB of mapped addresses, yet the expected ceiling is 8192 - 512 - 64
// = 7616 MiB, where the 512 is the sixteenth of the headroom. Mapped addresses are not resident
// memory and must not lower it.
TEST(ResidentCeiling, LeavesOutTheAddressSpaceAndReadsThisMachine) {
  const FakeRoot root({{"/proc/meminfo", meminfo}, {"/proc/self/status", "VmSize:   524288 kB\n"}});
  EXPECT_EQ(residentCeiling(root.path(), 0), available - available / 16 - 64 * MiB);
  const std::uint64_t resident = residentBytes();
  EXPECT_GT(resident, 0u);
  EXPECT_GT(residentCeiling(), resident);
}

TEST(MemoryBudget, WithoutProcTheSystemsFreeMemoryBounds) {
  const FakeRoot root(std::map<std::string, std::string>{});
  const std::uint64_t budget = memoryBudget(root.path(), 0);
  const std::uint64_t physical =
      static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // Free memory changes from moment to moment, so only an upper bound holds: the budget that the
  // whole physical memory would leave.
  EXPECT_LE(budget, budgetOf(physical));
}

TEST(MemoryBudget, AnAddressSpaceLimitCountsWhatIsMapped) {
  const FakeRoot root(
      {{"/proc/meminfo", meminfo}, {"/proc/self/status", "Name: x\nVmPeak: 600000 kB\nVmSize:   524288 kB\n"}});
  // 4096 - 512 = 3584 MiB are left to map, and the margin of 448 + 64 MiB makes that 3072 MiB.
  // VmSize must be the line read, not the larger VmPeak before it.
  EXPECT_EQ(memoryBudget(root.path(), 4 * GiB), budgetOf(4 * GiB - 512 * MiB));
  // A limit above the physical memory leaves that bound.
  EXPECT_EQ(memoryBudget(root.path(), 64 * GiB), budgetOf(available));
}

// A thread is charged its stack and 64 MiB more, and the threads together get half of the unmapped
// addresses: (4096 - 512) / 2 = 1792 MiB under a limit of 4 GiB. A limit of 0 is no limit.
TEST(ThreadsWithinAddressSpace, LeaveHalfOfTheAddressSpaceToTheLevels) {
  const FakeRoot root(std::map<std::string, std::string>{{"/proc/self/status", "VmSize:   524288 kB\n"}});
  const std::uint64_t perThread = workerStackBytes() + 64 * MiB;
  EXPECT_EQ(threadsWithinAddressSpace(root.path(), 0), std::numeric_limits<int>::max());
  EXPECT_EQ(threadsWithinAddressSpace(root.path(), 4 * GiB), static_cast<int>((4 * GiB - 512 * MiB) / 2 / perThread));
  // Half of the remaining 88 MiB is less than one thread's share, and the next limit is even below
  // what is mapped. Both still give one thread, as a count of 0 or a wrapped difference would be
  // useless.
  EXPECT_EQ(threadsWithinAddressSpace(root.path(), 600 * MiB), 1);
  EXPECT_EQ(threadsWithinAddressSpace(root.path(), 256 * MiB), 1);
}

TEST(HeapsWithinAddressSpace, OnePerGibibyteOfTheLimitWithinBounds) {
  struct Case {
    std::uint64_t limit;
    int heaps;
  };
  // Part of a GiB does not count, so 1.5 GiB gives one heap, and 256 MiB is raised to one.
  for (const Case& c : {Case{256 * MiB, 1}, Case{GiB + 512 * MiB, 1}, Case{3 * GiB, 3}, Case{8 * GiB, 8},
                        Case{21 * GiB, maxHeapsUnderALimit}, Case{1024 * GiB, maxHeapsUnderALimit}}) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(heapsWithinAddressSpace(c.limit), c.heaps);
  }
}

#if VORREL_TUNES_GLIBC_HEAP
// The bytes of the blocks that the heap mapped apart.
std::uint64_t mappedApart() { return mallinfo2().hblkhd; }

// Blocks that the compiler may not take as unused.
void* volatile heldBlock = nullptr;

// Sets a limit, allocates and frees, and exits with 0 when the blocks were mapped as below.
[[noreturn]] void mapBlocksUnderALimitAndExit() {
  // 1 TiB is far more than the blocks below need: a limit has to be set, but must not make them
  // fail.
  const rlimit limit{std::uint64_t{1} << 40, std::uint64_t{1} << 40};
  bool mapped = setrlimit(RLIMIT_AS, &limit) == 0;
  boundHeapsUnderAnAddressSpaceLimit();
  heldBlock = std::malloc(4 * mappedApartBytes);
  std::free(heldBlock);
  // Taken after the larger block is freed, so that block is not in the figure.
  const std::uint64_t before = mappedApart();
  heldBlock = std::malloc(mappedApartBytes);
  // The mapping also holds the heap's own header and is rounded up to whole pages, hence at least
  // and not equal.
  mapped = mapped && mappedApart() >= before + mappedApartBytes;
  std::free(heldBlock);
  mapped = mapped && mappedApart() == before;
  std::_Exit(mapped ? 0 : 1);
}

// Under a limit, a block of mappedApartBytes is still mapped apart after a larger mapped
// block was freed (glibc would otherwise raise its threshold to that block's size), and
// goes back whole when freed. In a process started afresh: the heap's policy is the
// process's, and free room left in the heap by other tests would serve the blocks.
TEST(HeapsWithinAddressSpace, UnderALimitBlocksFromTheThresholdOnAreMappedApart) {
  // This style runs the test program anew for the child, where the "fast" style would go on from a
  // fork with the parent's heap.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(mapBlocksUnderALimitAndExit(), ::testing::ExitedWithCode(0), "");
}
#endif

// The largest value would mean that nothing bounds the budget.
TEST(MemoryBudget, ReadsThisMachine) {
  const std::uint64_t budget = memoryBudget();
  EXPECT_GT(budget, 0u);
  EXPECT_LT(budget, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
