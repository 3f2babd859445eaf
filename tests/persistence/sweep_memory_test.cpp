// An interval sweep that runs out of memory with its stages side by side runs again one
// stage after the other and finds the intervals of one thread; with one thread the failed
// allocation is the search's.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "persistence/interval_sweep.h"
#include "persistence/level_persistence.h"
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

// The images the sweep holds for a batch of 64 chunks of 256 inputs: one block of that size
// in either schedule, for levels of 16384 generators or more.
const std::size_t kImageBatchBytes = 256 * 64 * sizeof(SweepChain);

// Inclusion-like maps between levels of 18000 to 30000 generators, so that the sweep runs
// side by side on several threads.
std::vector<Matrix> largeFiltration(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> sizes(18000, 30000), percent(0, 99);
  std::vector<Matrix> matrices;
  int columns = sizes(random);
  for (int k = 0; k < 4; ++k) {
    const int rows = sizes(random);
    Matrix matrix(rows, 0);
    std::uniform_int_distribution<int> row(0, rows - 1);
    for (int c = 0; c < columns; ++c) {
      const int kind = percent(random);
      std::vector<int> picked;
      for (int t = kind < 10 ? 0 : kind < 75 ? 1 : kind < 92 ? 2 : 3; t > 0; --t) picked.push_back(row(random));
      std::sort(picked.begin(), picked.end());
      picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
      std::vector<Matrix::Entry> column;
      for (int r : picked) column.push_back({r, percent(random) < 80 ? 1 : percent(random) < 50 ? -1 : 2});
      matrix.appendColumn(column);
    }
    matrices.push_back(std::move(matrix));
    columns = rows;
  }
  return matrices;
}

// The counts of the closing stage, with the image batch's allocation failing once if `fail`.
std::vector<std::vector<int>> remainingIntervals(const std::vector<Matrix>& matrices, bool fail) {
  LevelPersistence persistence(matrices, 1);
  consoleOf([&] {
    if (fail) failingSize = kImageBatchBytes;
    persistence.findRemainingIntervals();
  });
  failingSize = 0;
  return persistence.m_intervalCounts;
}

TEST(SweepMemory, ASideBySideSweepThatRanOutOfMemoryRunsAgainStageAfterStage) {
  const std::vector<Matrix> matrices = largeFiltration(5);
  std::vector<int> generators;
  for (const Matrix& matrix : matrices) generators.push_back(matrix.numberOfColumns());
  generators.push_back(matrices.back().numberOfRows());
  ASSERT_TRUE(sweepRunsSideBySide(generators));

  std::vector<std::vector<int>> oneThread;
  {
    const oneapi::tbb::global_control serial(oneapi::tbb::global_control::max_allowed_parallelism, 1);
    oneThread = remainingIntervals(matrices, false);
  }
  injectedFailures = 0;
  EXPECT_EQ(remainingIntervals(matrices, true), oneThread);
  EXPECT_EQ(injectedFailures.load(), 1);
}

TEST(SweepMemory, OnOneThreadTheFailedAllocationEndsTheSearch) {
  const std::vector<Matrix> matrices = largeFiltration(6);
  const oneapi::tbb::global_control serial(oneapi::tbb::global_control::max_allowed_parallelism, 1);
  injectedFailures = 0;
  EXPECT_THROW(remainingIntervals(matrices, true), std::bad_alloc);
  failingSize = 0;
  EXPECT_EQ(injectedFailures.load(), 1);
}

}  // namespace
