#ifndef VORREL_RUN_AVAILABLE_CPUS_H
#define VORREL_RUN_AVAILABLE_CPUS_H

#include <string>

// The processors that the process can keep busy: the scheduler's default concurrency (the
// processors of its affinity mask), or fewer where the CPU quota of its cgroup or of a
// cgroup above it allows less (v2: cpu.max, "QUOTA PERIOD" or "max PERIOD"; v1:
// cpu.cfs_quota_us over cpu.cfs_period_us, -1 for none), a fraction counted as a whole
// processor. At least 1.
int availableCpus();

// The same with `affinityCpus` for the scheduler's count and the cgroup files under `root`
// (prefixed to every path; "" for the real ones).
int availableCpus(const std::string& root, int affinityCpus);

#endif
