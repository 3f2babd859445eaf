// Giving a scratch sum back never allocates: a lease ends in a destructor, also while an
// exception unwinds, where a failing allocation would end the process. This executable
// replaces the global allocation functions so that allocations can be made to fail.

#include "homology/scratch_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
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

}  // namespace
