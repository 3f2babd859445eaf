#include "run/available_cpus.h"

#include <algorithm>
#include <fstream>

#include <oneapi/tbb/info.h>

#include "run/cgroup.h"

namespace {

// The processors that `quota` microseconds of every `period` give, rounded up; `cpus` when
// either is no positive number.
int cpusOfQuota(long long quota, long long period, int cpus) {
  if (quota <= 0 || period <= 0) return cpus;
  return static_cast<int>(std::min<long long>(cpus, quota / period + (quota % period != 0)));
}

// v2: cpu.max holds "QUOTA PERIOD", QUOTA "max" without a limit.
int cpusOfV2(const std::string& directory, int cpus) {
  std::ifstream in(directory + "/cpu.max");
  long long quota = 0;
  long long period = 0;
  if (!(in >> quota >> period)) return cpus;
  return cpusOfQuota(quota, period, cpus);
}

long long readInteger(const std::string& path) {
  std::ifstream in(path);
  long long value = 0;
  return in >> value ? value : 0;
}

int cpusOfV1(const std::string& directory, int cpus) {
  return cpusOfQuota(readInteger(directory + "/cpu.cfs_quota_us"), readInteger(directory + "/cpu.cfs_period_us"),
                     cpus);
}

}  // namespace

int availableCpus(const std::string& root, int affinityCpus) {
  int cpus = std::max(1, affinityCpus);
  for (const std::string& directory : cgroupDirectories(root, "")) cpus = cpusOfV2(directory, cpus);
  for (const std::string& directory : cgroupDirectories(root, "cpu")) cpus = cpusOfV1(directory, cpus);
  return std::max(1, cpus);
}

int availableCpus() { return availableCpus("", oneapi::tbb::info::default_concurrency()); }
