// Giving a scratch sum back never allocates: a lease ends in a destructor, also while an
// exception unwinds, where a failing allocation would end the process. This executable
// replaces the global allocation functions so that allocations can be made to fail.

#include "homology/scratch_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> allocationsFail{false};

// Makes every allocation fail while it lives.
struct FailingAllocations {
  FailingAllocations() { allocationsFail = true; }
  ~FailingAllocations() { allocationsFail = false; }
};

}  // namespace

void* operator new(std::size_t bytes) {
  if (allocationsFail) throw std::bad_alloc();
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Sum = std::vector<int>;
using Pool = ScratchSumPool<Sum>;
using Lease = ScratchSumLease<Sum>;

TEST(ScratchSumPool, LeasesEndWithoutAllocating) {
  Pool pool;
  {
    // Two sums out at once, as two threads hold them; they go back while nothing can be
    // allocated.
    auto first = std::make_unique<Lease>(pool);
    auto second = std::make_unique<Lease>(pool);
    first->sum().push_back(1);
    FailingAllocations failing;
    first.reset();
    second.reset();
  }
  // Both are reused: taking them allocates nothing either.
  FailingAllocations failing;
  Lease a(pool);
  Lease b(pool);
  EXPECT_NE(&a.sum(), &b.sum());
}

// An exception thrown while a lease is held (as when a chain runs out of memory) reaches
// the caller: the lease's end during the unwinding allocates nothing.
TEST(ScratchSumPool, ALeaseEndsWhileAnOutOfMemoryUnwinds) {
  Pool pool;
  bool caught = false;
  try {
    Lease lease(pool);
    allocationsFail = true;
    lease.sum().resize(1000);  // throws
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  allocationsFail = false;
  EXPECT_TRUE(caught);
  Lease again(pool);
  EXPECT_TRUE(again.sum().empty());
}

// Clearing frees the free sums; leases after it make new ones.
TEST(ScratchSumPool, ClearFreesTheFreeSums) {
  Pool pool;
  {
    Lease lease(pool);
    lease.sum().assign(10, 7);
  }
  pool.clear();
  Lease fresh(pool);
  EXPECT_TRUE(fresh.sum().empty());
  bool threw = false;
  try {
    FailingAllocations failing;
    Lease another{pool};
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  EXPECT_TRUE(threw) << "a new sum is made, not an old one reused";
}

// A sum given back goes to its thread's slot when that is empty, and that thread takes it
// again; one given back while the slot is full goes to the shared list, from which
// another thread takes it once its own slot is empty.
TEST(ScratchSumPool, AThreadTakesBackItsOwnSumFirst) {
  Pool pool;
  auto first = std::make_unique<Lease>(pool);
  auto second = std::make_unique<Lease>(pool);
  Sum* const own = &first->sum();
  Sum* const shared = &second->sum();
  first.reset();
  second.reset();
  {
    Lease again(pool);
    EXPECT_EQ(&again.sum(), own);
  }
  Sum* taken = nullptr;
  std::thread other([&] {
    Lease lease(pool);
    taken = &lease.sum();
  });
  other.join();
  EXPECT_EQ(taken, shared);
  Lease mine(pool);
  EXPECT_EQ(&mine.sum(), own);
  EXPECT_EQ(pool.size(), 1u);  // the other thread's slot keeps the shared one
}

// Clearing while another thread holds a lease frees only the free sums: the leased one
// stays its holder's and comes back to the pool afterwards. Many threads leasing at once
// each get a sum of their own (run under ThreadSanitizer with the pipeline's tests).
TEST(ScratchSumPool, ClearingBesideHeldLeasesKeepsThem) {
  Pool pool;
  constexpr int threads = 8;
  std::atomic<int> holding{0};
  std::atomic<bool> cleared{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        Lease lease(pool);
        EXPECT_TRUE(lease.sum().empty());
        lease.sum().assign(4, t);
        if (i == 100) {
          ++holding;
          while (!cleared) std::this_thread::yield();
        }
        for (const int value : lease.sum()) EXPECT_EQ(value, t);
        lease.sum().clear();
      }
    });
  }
  while (holding < threads) std::this_thread::yield();
  pool.clear();
  EXPECT_EQ(pool.size(), 0u);
  cleared = true;
  for (std::thread& worker : workers) worker.join();
  EXPECT_GE(pool.size(), 1u);
  EXPECT_LE(pool.size(), static_cast<std::size_t>(threads));
}

}  // namespace
