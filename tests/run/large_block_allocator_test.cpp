// Large blocks: mapping their pages ahead of the writes leaves what they hold as it is, and a
// resident ceiling refuses the blocks that would pass it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "run/large_block_allocator.h"
#include "run/resident_ceiling.h"
#include "run/sanitizers.h"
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

// Whether `allocate` throws std::bad_alloc on a thread of its own: the thread that set a
// ceiling is not held to it.
template <typename Allocate>
bool refusedOnAnotherThread(const Allocate& allocate) {
  bool refused = false;
  std::thread([&] {
    try {
      allocate();
    } catch (const std::bad_alloc&) {
      refused = true;
    }
  }).join();
  return refused;
}

TEST(LargeBlockAllocator, ABlockBeyondTheResidentCeilingIsRefused) {
  constexpr std::size_t large = largeBlockBytes / sizeof(std::uint64_t);
  constexpr std::size_t small = large / 2;
  LargeBlockAllocator<std::uint64_t> allocator;
  const auto allocateAndFree = [&](std::size_t words) {
    return [&allocator, words] {
      std::uint64_t* block = allocator.allocate(words);
      block[0] = block[words - 1] = 1;
      allocator.deallocate(block, words);
    };
  };
  ASSERT_GT(residentBytes(), 0u);
  {
    const ResidentCeiling ceiling(residentBytes());
    EXPECT_TRUE(refusedOnAnotherThread(allocateAndFree(large)));
    EXPECT_FALSE(refusedOnAnotherThread(allocateAndFree(small)));  // from the heap, which the ceiling leaves
    EXPECT_NO_THROW(allocateAndFree(large)());                       // the thread that set it
  }
  EXPECT_FALSE(refusedOnAnotherThread(allocateAndFree(large)));
  {
    const ResidentCeiling ceiling(residentBytes() + 64 * largeBlockBytes);
    EXPECT_FALSE(refusedOnAnotherThread(allocateAndFree(large)));
    EXPECT_TRUE(refusedOnAnotherThread(allocateAndFree(128 * large)));
  }
  {
    const ResidentCeiling none(ResidentCeiling::noCeiling);
    EXPECT_FALSE(refusedOnAnotherThread(allocateAndFree(large)));
  }
}

// The heap's large allocations keep to the ceiling too; the small ones pass.
TEST(ResidentCeiling, RefusesTheHeapsLargeAllocations) {
  if (VORREL_SANITIZED) GTEST_SKIP() << "the sanitizer's own operator new";
  {
    const ResidentCeiling ceiling(residentBytes());
    EXPECT_TRUE(refusedOnAnotherThread([] { EXPECT_EQ(std::vector<char>(largeBlockBytes, 'x').back(), 'x'); }));
    EXPECT_TRUE(refusedOnAnotherThread([] { EXPECT_EQ(std::string(2 * largeBlockBytes, 'x').back(), 'x'); }));
    EXPECT_FALSE(refusedOnAnotherThread([] { EXPECT_EQ(std::vector<char>(largeBlockBytes - 1, 'x').back(), 'x'); }));
    std::thread([] { EXPECT_EQ(new (std::nothrow) char[largeBlockBytes], nullptr); }).join();
    EXPECT_EQ(std::vector<char>(largeBlockBytes, 'x').back(), 'x');  // the thread that set it
  }
  EXPECT_FALSE(refusedOnAnotherThread([] { EXPECT_EQ(std::vector<char>(largeBlockBytes, 'x').back(), 'x'); }));
}

}  // namespace
