/*
 * Checks the processor count that availableCpus derives from an affinity count and the cgroup CPU
 * quotas. The table test lays out small /proc and /sys/fs/cgroup trees with FakeRoot and passes
 * their root and an affinity count, so its results do not depend on the host. The last test calls
 * the function without arguments on the real system and can check only bounds.
 */
#include "run/available_cpus.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <oneapi/tbb/info.h>

#include "tests/run/fake_root.h"

namespace {

// In a mountinfo line the fourth field is the directory of the hierarchy that is mounted and the
// fifth is where it is mounted. Here the whole hierarchy is mounted, so a group /job has its files
// in /sys/fs/cgroup/job.
const char* const mountsV2 = "30 24 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// Version 1 mounts each set of controllers as a hierarchy of its own; only the one listing cpu
// carries the quotas that count.
const char* const mountsV1 =
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";

TEST(AvailableCpus, TheAffinityMaskBoundedByTheCgroupQuotas) {
  struct Case {
    const char* name;
    // Keys are absolute paths as on a real system; FakeRoot puts its own directory in front of
    // them.
    std::map<std::string, std::string> files;
    int affinity;
    int expected;
  };
  // Quota over period is rounded up: 150000 / 100000 gives 2, 250000 / 100000 gives 3 and 20000 /
  // 100000 gives 1. The smallest bound wins, be it the affinity, a parent group (3 from user.slice
  // while the job has "max") or the other cgroup version (3 against 5). "max", -1 and a period of
  // zero set no bound. The mount of /a/abc is no ancestor of /a/abcdef, though its name begins it,
  // so its quota of 1 must be left out.
  const Case cases[] = {
      {"no cgroup", {}, 6, 6},
      {"an empty affinity count", {}, 0, 1},
      {"a v2 quota of one and a half processors",
       {{"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/job/cpu.max", "150000 100000\n"}},
       8, 2},
      {"a v2 quota above the affinity mask",
       {{"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/job/cpu.max", "1600000 100000\n"}},
       2, 2},
      {"a v2 cgroup without a quota, a tighter one above it",
       {{"/proc/self/cgroup", "0::/user.slice/job\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}},
       8, 3},
      {"a v2 quota of less than one processor",
       {{"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/job/cpu.max", "20000 100000\n"}},
       8, 1},
      {"a v1 quota in the cpu,cpuacct hierarchy",
       {{"/proc/self/cgroup", "5:cpuset:/\n4:cpu,cpuacct:/docker/abc\n0::/\n"},
        {"/proc/self/mountinfo", mountsV1},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "400000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       8, 4},
      {"a v1 cgroup without a quota",
       {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
        {"/proc/self/mountinfo", mountsV1},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       8, 8},
      {"a v1 quota of the cpuset hierarchy is none of the cpu controller's",
       {{"/proc/self/cgroup", "5:cpuset:/job\n"},
        {"/proc/self/mountinfo", mountsV1},
        {"/sys/fs/cgroup/cpuset/job/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuset/job/cpu.cfs_period_us", "100000\n"}},
       8, 8},
      {"a v2 mount of a directory whose name begins the process's (another group)",
       {{"/proc/self/cgroup", "0::/a/abcdef\n"},
        {"/proc/self/mountinfo", "30 24 0:26 /a/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       8, 8},
      {"v1 and v2 quotas both count",
       {{"/proc/self/cgroup", "4:cpu,cpuacct:/job\n0::/job\n"},
        {"/proc/self/mountinfo", std::string(mountsV1) + mountsV2},
        {"/sys/fs/cgroup/job/cpu.max", "500000 100000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       8, 3},
      {"a period of zero sets no bound",
       {{"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo", mountsV2},
        {"/sys/fs/cgroup/job/cpu.max", "100000 0\n"}},
       8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for every case and removed at the end of the pass, so no quota file of one case
    // can reach the next.
    const FakeRoot root(c.files);
    EXPECT_EQ(availableCpus(root.path(), c.affinity), c.expected);
  }
}

TEST(AvailableCpus, ReadsThisMachine) {
  const int cpus = availableCpus();
  EXPECT_GE(cpus, 1);
  // Quotas can only lower the count, so the number of threads TBB would use by default is the
  // upper bound.
  EXPECT_LE(cpus, oneapi::tbb::info::default_concurrency());
}

}  // namespace
