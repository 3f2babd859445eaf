/*
 * Reads the process's address-space limit and, where one is set, fits glibc's heap settings to it.
 */
#include "run/address_space.h"

#include <sys/resource.h>

#include <algorithm>

#include "run/glibc_heap.h"

std::uint64_t addressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

int heapsWithinAddressSpace(std::uint64_t limit) {
  const std::uint64_t perGibibyte = limit >> 30;
  // A limit of 3.5 GiB gives 3; one below 1 GiB shifts to 0 and is raised to 1.
  return static_cast<int>(std::clamp<std::uint64_t>(perGibibyte, 1, maxHeapsUnderALimit));
}

void boundHeapsUnderAnAddressSpaceLimit() {
#if VORREL_TUNES_GLIBC_HEAP
  const std::uint64_t limit = addressSpaceLimit();
  if (limit == 0) return;
  mallopt(M_ARENA_MAX, heapsWithinAddressSpace(limit));
  // An explicit threshold also stops glibc from raising it as mapped blocks are freed.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(mappedApartBytes));
#endif
}
