#ifndef VORREL_HOMOLOGY_CHUNKED_ARRAY_H
#define VORREL_HOMOLOGY_CHUNKED_ARRAY_H

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "run/large_block_allocator.h"

// An array of trivially copyable values that grows by whole chunks of 2^20 values: growing
// never moves or copies what it holds, and it holds at most one chunk of room beyond its
// size (a vector that doubles holds up to its size again, and both blocks while it moves).
// Values are left unset where the array grows; threads may write distinct values at once.
template <typename T>
class ChunkedArray {
  static_assert(std::is_trivially_copyable<T>::value, "values are never constructed");

 public:
  static constexpr std::size_t chunkShift = 20;
  static constexpr std::size_t chunkSize = std::size_t{1} << chunkShift;

  std::size_t size() const { return m_size; }
  // Grows to n values; never shrinks.
  void growTo(std::size_t n) {
    while (m_chunks.size() * chunkSize < n) m_chunks.emplace_back(static_cast<T*>(allocateLargeBlock(chunkBytes)));
    if (n > m_size) m_size = n;
  }
  T& operator[](std::size_t k) { return m_chunks[k >> chunkShift].get()[k & (chunkSize - 1)]; }
  const T& operator[](std::size_t k) const { return m_chunks[k >> chunkShift].get()[k & (chunkSize - 1)]; }

 private:
  static constexpr std::size_t chunkBytes = chunkSize * sizeof(T);
  struct FreeChunk {
    void operator()(T* chunk) const { freeLargeBlock(chunk, chunkBytes); }
  };
  std::vector<std::unique_ptr<T, FreeChunk>> m_chunks;
  std::size_t m_size = 0;
};

#endif
