#ifndef VORREL_RUN_ADDRESS_SPACE_H
#define VORREL_RUN_ADDRESS_SPACE_H

#include <cstdint>

// The limit of the process's address space (RLIMIT_AS) in bytes; 0 when there is none.
std::uint64_t addressSpaceLimit();

// Under a limit of the address space, has every thread allocate from the one heap: the
// heap of each thread would keep, as address space that no other thread can take, what
// its levels freed. Call it before threads start allocating.
void shareOneHeapUnderAnAddressSpaceLimit();

#endif
