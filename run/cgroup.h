#ifndef VORREL_RUN_CGROUP_H
#define VORREL_RUN_CGROUP_H

#include <string>
#include <vector>

// The directories of the process's control group and of every group above it up to the
// mounted one, innermost first, found through /proc/self/cgroup and /proc/self/mountinfo
// under `root` (prefixed to every path; "" for the real ones). In the v2 hierarchy when
// `v1Controller` is empty, else in the v1 hierarchy of that controller ("memory", "cpu").
// None when that hierarchy is not mounted or the mount does not reach the process's group.
std::vector<std::string> cgroupDirectories(const std::string& root, const std::string& v1Controller);

#endif
