#ifndef VORREL_RUN_GLIBC_HEAP_H
#define VORREL_RUN_GLIBC_HEAP_H

// VORREL_TUNES_GLIBC_HEAP is 1 where the heap is glibc's own (with <malloc.h> included):
// other C libraries, and the sanitizers' allocators, keep their own policy.

#include "run/sanitizers.h"

#if defined(__GLIBC__) && !VORREL_SANITIZED
#define VORREL_TUNES_GLIBC_HEAP 1
#include <malloc.h>
#else
#define VORREL_TUNES_GLIBC_HEAP 0
#endif

#endif
