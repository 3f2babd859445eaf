#ifndef VORREL_RUN_GLIBC_HEAP_H
#define VORREL_RUN_GLIBC_HEAP_H

// VORREL_TUNES_GLIBC_HEAP is 1 where the heap is glibc's own (with <malloc.h> included):
// other C libraries, and the sanitizers' allocators, keep their own policy.

#include <cstdint>

#include "run/sanitizers.h"

#if defined(__GLIBC__) && !VORREL_SANITIZED
#define VORREL_TUNES_GLIBC_HEAP 1
#include <malloc.h>
#else
#define VORREL_TUNES_GLIBC_HEAP 0
#endif

// The bytes that the heap has handed out and not taken back, over all its arenas; 0 where
// the heap is not glibc's own.
inline std::uint64_t heapBytesInUse() {
#if VORREL_TUNES_GLIBC_HEAP
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<std::uint64_t>(heap.uordblks) + static_cast<std::uint64_t>(heap.hblkhd);
#else
  return 0;
#endif
}

#endif
