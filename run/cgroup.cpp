#include "run/cgroup.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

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

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The mount of the v2 hierarchy (controller "") or of the v1 hierarchy of `controller`.
bool findCgroupMount(const std::string& root, const std::string& controller, CgroupMount& mount) {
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
    if (controller.empty() ? type != "cgroup2" : type != "cgroup" || !contains(splitOn(superOptions, ','), controller))
      continue;
    mount = found;
    return true;
  }
  return false;
}

// The process's path in the v2 hierarchy ("0::PATH") or in the v1 hierarchy of `controller`.
bool findCgroupPath(const std::string& root, const std::string& controller, std::string& path) {
  std::ifstream in(root + "/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool matches = controller.empty() ? line.compare(0, first, "0") == 0 && controllers.empty()
                                            : contains(splitOn(controllers, ','), controller);
    if (!matches) continue;
    path = line.substr(second + 1);
    return true;
  }
  return false;
}

void dropTrailingSlashes(std::string& path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
}

}  // namespace

std::vector<std::string> cgroupDirectories(const std::string& root, const std::string& v1Controller) {
  CgroupMount mount;
  std::string path;
  if (!findCgroupMount(root, v1Controller, mount) || !findCgroupPath(root, v1Controller, path)) return {};
  // The path is seen from the hierarchy's root, where the mount shows mount.root: the
  // process's group must be that directory or one below it.
  dropTrailingSlashes(mount.root);
  dropTrailingSlashes(path);
  if (path.compare(0, mount.root.size(), mount.root) != 0 ||
      (path.size() > mount.root.size() && path[mount.root.size()] != '/'))
    return {};
  std::string below = path.substr(mount.root.size());
  std::vector<std::string> directories;
  for (;;) {
    dropTrailingSlashes(below);
    directories.push_back(root + mount.mountPoint + below);
    if (below.empty()) break;
    below.erase(below.rfind('/'));
  }
  return directories;
}
