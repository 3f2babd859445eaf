#include "run/large_block_allocator.h"

#include "run/sanitizers.h"

#if defined(__linux__) && !VORREL_SANITIZED
#include <sys/mman.h>
#endif

#if defined(MADV_HUGEPAGE)
void* allocateLargeBlock(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  madvise(block, bytes, MADV_HUGEPAGE);  // advice only: without huge pages it changes nothing
  return block;
}

void freeLargeBlock(void* block, std::size_t bytes) { munmap(block, bytes); }
#else
// No huge-page advice here (or a sanitizer, which should check these blocks too): the heap.
void* allocateLargeBlock(std::size_t bytes) { return ::operator new(bytes); }

void freeLargeBlock(void* block, std::size_t) { ::operator delete(block); }
#endif
