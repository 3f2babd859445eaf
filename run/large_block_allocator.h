#ifndef VORREL_RUN_LARGE_BLOCK_ALLOCATOR_H
#define VORREL_RUN_LARGE_BLOCK_ALLOCATOR_H

#include <cstddef>
#include <memory>
#include <new>

// Blocks of at least largeBlockBytes are mapped apart and marked for huge pages, so that
// filling them costs a page fault per 2 MiB instead of per 4 KiB (the algebraic log of
// every level is made anew and filled once). Smaller blocks come from the heap; so do all
// blocks where the system has no huge-page advice, and under a sanitizer (run/sanitizers.h).
inline constexpr std::size_t largeBlockBytes = std::size_t{4} << 20;

// Throws std::bad_alloc, also where the block would pass a ResidentCeiling that is set.
void* allocateLargeBlock(std::size_t bytes);
void freeLargeBlock(void* block, std::size_t bytes);
// Maps the whole huge pages within [first, first + bytes) of a large block, on the threads
// of a parallel loop, ahead of the writes that would fault them in one after the other on
// the writing thread (the kernel clears a fresh huge page at its first touch, slowly).
// Nothing changes in the memory's contents; where the system cannot, nothing happens.
void populateLargeBlock(void* first, std::size_t bytes);

template <typename T>
struct LargeBlockAllocator {
  using value_type = T;

  LargeBlockAllocator() = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>()))
      throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < largeBlockBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(allocateLargeBlock(bytes));
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < largeBlockBytes)
      std::allocator<T>().deallocate(p, n);
    else
      freeLargeBlock(p, bytes);
  }

  template <typename U>
  bool operator==(const LargeBlockAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const LargeBlockAllocator<U>&) const { return false; }
};

#endif
