#include "run/address_space.h"

#include <sys/resource.h>

#include "run/glibc_heap.h"

std::uint64_t addressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

void shareOneHeapUnderAnAddressSpaceLimit() {
#if VORREL_TUNES_GLIBC_HEAP
  if (addressSpaceLimit() != 0) mallopt(M_ARENA_MAX, 1);
#endif
}
