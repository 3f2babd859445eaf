#ifndef VORREL_HOMOLOGY_LOG_BYTES_H
#define VORREL_HOMOLOGY_LOG_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "homology/chain_code.h"
#include "run/large_block_allocator.h"

// Bytes of consecutive chains, placed one after the other in chunks that never move: a log
// that grows to gigabytes is never copied to a larger block, and readers of placed chains
// may run while more are placed. Chunks double from firstChunkBytes to chunkBytes (a few
// chains take little); a chain larger than that takes a chunk of its own. Every chain is
// followed by chain_code::slack readable bytes of its chunk.
class LogBytes {
 public:
  static constexpr std::size_t firstChunkBytes = std::size_t{1} << 16;
  static constexpr std::size_t chunkBytes = std::size_t{8} << 20;

  LogBytes() = default;
  LogBytes(const LogBytes&) = delete;
  LogBytes& operator=(const LogBytes&) = delete;
  LogBytes(LogBytes&& other) noexcept { *this = static_cast<LogBytes&&>(other); }
  LogBytes& operator=(LogBytes&& other) noexcept {
    if (this != &other) {
      clear();
      m_chunks.swap(other.m_chunks);
      m_placed = other.m_placed;
      other.m_placed = 0;
    }
    return *this;
  }
  ~LogBytes() { clear(); }

  // Room for the next chain of `bytes` bytes; its place. Throws std::bad_alloc.
  std::uint64_t place(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::uint32_t>::max() - chain_code::slack)
      throw std::length_error("LogBytes: a chain of more than 4 GiB");
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < bytes + chain_code::slack) {
      const std::size_t next = m_chunks.empty() ? firstChunkBytes : std::min(2 * m_chunks.back().capacity, chunkBytes);
      const std::size_t capacity = std::max(next, bytes + chain_code::slack);
      m_chunks.reserve(m_chunks.size() + 1);
      m_chunks.push_back({static_cast<std::uint8_t*>(allocateLargeBlock(capacity)), capacity, 0});
    }
    Chunk& chunk = m_chunks.back();
    const std::uint64_t at = placeOf(m_chunks.size() - 1, chunk.used);
    chunk.used += bytes;
    m_placed += bytes;
    return at;
  }

  std::uint8_t* at(std::uint64_t place) const {
    return m_chunks[static_cast<std::size_t>(place >> offsetBits)].data + (place & offsetMask);
  }
  // Where the chain at `place` ends at the latest: at the chain placed after it, `next`,
  // when that is in the same chunk (hasNext), else where its chunk's chains end.
  const std::uint8_t* endOf(std::uint64_t place, bool hasNext, std::uint64_t next) const {
    if (hasNext && (next >> offsetBits) == (place >> offsetBits)) return at(next);
    const Chunk& chunk = m_chunks[static_cast<std::size_t>(place >> offsetBits)];
    return chunk.data + chunk.used;
  }
  // Bytes of the chains placed.
  std::size_t bytes() const { return m_placed; }
  void clear() {
    for (const Chunk& chunk : m_chunks) freeLargeBlock(chunk.data, chunk.capacity);
    m_chunks = std::vector<Chunk>();
    m_placed = 0;
  }

 private:
  static constexpr int offsetBits = 32;
  static constexpr std::uint64_t offsetMask = (std::uint64_t{1} << offsetBits) - 1;
  static std::uint64_t placeOf(std::size_t chunk, std::size_t offset) {
    return static_cast<std::uint64_t>(chunk) << offsetBits | offset;
  }

  struct Chunk {
    std::uint8_t* data;
    std::size_t capacity;
    std::size_t used;
  };
  std::vector<Chunk> m_chunks;
  std::size_t m_placed = 0;
};

#endif
