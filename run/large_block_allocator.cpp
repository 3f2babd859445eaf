/*
 * Maps large blocks straight from the kernel with huge-page advice and can fault their pages in on
 * several threads; without that advice, or under a sanitizer, blocks come from operator new and
 * populating does nothing. Either way the room is asked for before the block is made.
 */
#include "run/large_block_allocator.h"

#include <cstdint>

#include "run/parallel.h"
#include "run/resident_ceiling.h"
#include "run/sanitizers.h"

#if defined(__linux__) && !VORREL_SANITIZED
#include <sys/mman.h>
#endif

#if defined(MADV_HUGEPAGE)
void* allocateLargeBlock(std::size_t bytes) {
  requireResidentRoom(bytes);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  madvise(block, bytes, MADV_HUGEPAGE);  // advice only: without huge pages it changes nothing
  return block;
}

void freeLargeBlock(void* block, std::size_t bytes) { munmap(block, bytes); }

void populateLargeBlock(void* first, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t page = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(first);
  // Rounds inwards to whole 2 MiB pages: 6 MiB starting at 3 MiB gives 4 to 8 MiB, two pages.
  const std::uintptr_t begin = (start + page - 1) / page * page, end = (start + bytes) / page * page;
  // A range without a whole page can put end below begin, and the unsigned difference would wrap.
  if (end <= begin) return;
  parallelFor(static_cast<std::size_t>((end - begin) / page), [&](std::size_t k) {
    // The result is ignored: a page not populated here is faulted in by its first write.
    madvise(reinterpret_cast<void*>(begin + k * page), page, MADV_POPULATE_WRITE);
  });
#else
  (void)first;
  (void)bytes;
#endif
}
#else
// No huge-page advice here (or a sanitizer, which should check these blocks too): the heap.
void* allocateLargeBlock(std::size_t bytes) {
  requireResidentRoom(bytes);
  return ::operator new(bytes);
}

void freeLargeBlock(void* block, std::size_t) { ::operator delete(block); }

void populateLargeBlock(void*, std::size_t) {}
#endif
