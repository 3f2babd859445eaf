// Large blocks: mapping their pages ahead of the writes leaves what they hold as it is.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/large_block_allocator.h"
#include "tests/run/serial_and_parallel.h"

namespace {

// A block of 24 MiB that holds a pattern in part: ranges mapped whole, aligned or not, empty
// or within one page, before and after the written part, on one thread and on several.
TEST(LargeBlockAllocator, MappingPagesAheadKeepsTheContents) {
  constexpr std::size_t words = std::size_t{3} << 20;
  LargeBlockAllocator<std::uint64_t> allocator;
  const auto [serial, parallel] = serialAndParallel([&] {
    std::uint64_t* block = allocator.allocate(words);
    for (std::size_t k = 0; k < words / 2; ++k) block[k] = k * 0x9E3779B97F4A7C15ull;
    struct Range {
      std::size_t first, count;
    };
    for (const Range& range : {Range{0, words}, Range{12345, words / 3}, Range{words / 2 - 7, 100}, Range{99, 0},
                               Range{words / 2, words / 2}})
      populateLargeBlock(block + range.first, range.count * sizeof(std::uint64_t));
    std::vector<std::uint64_t> read(block, block + words / 2);
    for (std::size_t k = words / 2; k < words; ++k) block[k] = k;  // the rest is writable
    allocator.deallocate(block, words);
    return read;
  });
  for (const std::vector<std::uint64_t>* read : {&serial, &parallel})
    for (std::size_t k = 0; k < read->size(); ++k) ASSERT_EQ((*read)[k], k * 0x9E3779B97F4A7C15ull) << k;
}

}  // namespace
