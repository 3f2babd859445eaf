#ifndef VORREL_RUN_ADDRESS_SPACE_H
#define VORREL_RUN_ADDRESS_SPACE_H

#include <cstddef>
#include <cstdint>

// The limit of the process's address space (RLIMIT_AS) in bytes; 0 when there is none.
std::uint64_t addressSpaceLimit();

// The heaps that the threads may allocate from under an address-space limit of `limit`
// bytes: one per GiB of the limit, at least one and at most maxHeapsUnderALimit. A heap
// keeps, as address space that no other heap can take, what its threads freed, so a
// tight limit wants one; but threads that share one heap wait for each other on every
// allocation (3-D levels of noise took twice as long with one heap as with eight, whose
// peak address space was 4% larger).
constexpr int maxHeapsUnderALimit = 8;
int heapsWithinAddressSpace(std::uint64_t limit);

// Under a limit of the address space, the heap maps blocks of this many bytes and more
// apart, each returned whole when freed. A block freed inside a heap stays the address
// space of that heap, which the other heaps cannot take, and once some mapped blocks were
// freed the heap would keep blocks of up to 32 MiB inside: on a noisy 3-D run the workers'
// heaps held 3.8 GB so, and a level that ran again alone on the main thread had too little.
constexpr std::size_t mappedApartBytes = std::size_t{256} << 10;

// Under a limit of the address space, bounds the heaps the threads allocate from
// (heapsWithinAddressSpace) and maps the blocks of mappedApartBytes and more apart. Call it
// before threads start allocating.
void boundHeapsUnderAnAddressSpaceLimit();

#endif
