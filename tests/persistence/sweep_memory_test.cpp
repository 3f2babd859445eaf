// An interval sweep that runs out of memory with its stages side by side runs again one
// stage after the other and finds the intervals of one thread; with one thread the failed
// allocation is the search's.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine_test_support.h"
#include "persistence/interval_sweep.h"
#include "persistence/level_persistence.h"
#include "tests/persistence/random_filtration.h"
#include "tests/run/serial_and_parallel.h"

// Fault injection: while `failingSize` is not 0, the first allocation through operator new of
// exactly that many bytes fails, and disarms it.
namespace {
std::atomic<std::size_t> failingSize{0};
std::atomic<int> injectedFailures{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  std::size_t armed = failingSize.load(std::memory_order_relaxed);
  if (armed != 0 && size == armed && failingSize.compare_exchange_strong(armed, 0)) {
    ++injectedFailures;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using engine_test::consoleOf;
using Matrix = SparseColumnMatrix<int>;

// The images the sweep holds for a batch of 64 chunks of 256 inputs on several threads: one
// block of that size in either schedule, for levels of 16384 generators or more (those of the
// maps below, from 18000 to 30000, so that the sweep runs side by side). One thread holds
// those of one chunk.
const std::size_t kImageBatchBytes = 256 * 64 * sizeof(SweepChain);
const std::size_t kOneChunkImagesBytes = 256 * sizeof(SweepChain);

// The counts of the closing stage, with the allocation of `failing` bytes (0: none) failing
// once.
std::vector<std::vector<int>> remainingIntervals(const std::vector<Matrix>& matrices, std::size_t failing) {
  LevelPersistence persistence(matrices, 1);
  consoleOf([&] {
    failingSize = failing;
    persistence.findRemainingIntervals();
  });
  failingSize = 0;
  return persistence.m_intervalCounts;
}

TEST(SweepMemory, ASideBySideSweepThatRanOutOfMemoryRunsAgainStageAfterStage) {
  const std::vector<Matrix> matrices = randomFiltration(5, 5, 18000, 30000);
  std::vector<int> generators;
  for (const Matrix& matrix : matrices) generators.push_back(matrix.numberOfColumns());
  generators.push_back(matrices.back().numberOfRows());
  ASSERT_TRUE(sweepRunsSideBySide(generators));

  std::vector<std::vector<int>> oneThread;
  {
    const oneapi::tbb::global_control serial(oneapi::tbb::global_control::max_allowed_parallelism, 1);
    oneThread = remainingIntervals(matrices, 0);
  }
  injectedFailures = 0;
  EXPECT_EQ(remainingIntervals(matrices, kImageBatchBytes), oneThread);
  EXPECT_EQ(injectedFailures.load(), 1);
}

TEST(SweepMemory, OnOneThreadTheFailedAllocationEndsTheSearch) {
  const std::vector<Matrix> matrices = randomFiltration(6, 5, 18000, 30000);
  const oneapi::tbb::global_control serial(oneapi::tbb::global_control::max_allowed_parallelism, 1);
  injectedFailures = 0;
  EXPECT_THROW(remainingIntervals(matrices, kOneChunkImagesBytes), std::bad_alloc);
  failingSize = 0;
  EXPECT_EQ(injectedFailures.load(), 1);
}

}  // namespace
