#include "homology/pivot_elimination.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// The smallest index at or after a position, against an ordered set, while indices come
// and go: at word and level boundaries (64, 4096, 262144 indices) and at random.
TEST(PivotQueue, SmallestFromFollowsAnOrderedSet) {
  const std::size_t n = 300000;  // four levels
  PivotQueue queue;
  queue.resize(n);
  std::set<std::size_t> expected;
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.smallestFrom(0), PivotQueue::none);
  auto check = [&](std::size_t from) {
    auto it = expected.lower_bound(from);
    EXPECT_EQ(queue.smallestFrom(from), it == expected.end() ? PivotQueue::none : *it) << from;
  };
  const std::vector<std::size_t> edges = {0, 63, 64, 127, 4095, 4096, 262143, 262144, n - 1};
  for (const std::size_t v : edges) {
    queue.push(v);
    expected.insert(v);
  }
  for (const std::size_t v : edges) {
    check(v);
    check(v + 1);
  }
  std::mt19937 random(3);
  std::uniform_int_distribution<std::size_t> index(0, n - 1);
  for (int step = 0; step < 20000; ++step) {
    const std::size_t v = index(random);
    if (random() % 2 == 0) {
      queue.push(v);
      expected.insert(v);
    } else if (!expected.empty()) {
      // The first index at or after v, else the smallest.
      auto it = expected.lower_bound(v);
      const std::size_t w = it != expected.end() ? *it : *expected.begin();
      queue.remove(w);
      expected.erase(w);
    }
    check(index(random));
    ASSERT_EQ(queue.empty(), expected.empty());
  }
  while (!expected.empty()) {
    queue.remove(*expected.begin());
    expected.erase(expected.begin());
    check(0);
  }
  EXPECT_TRUE(queue.empty());
}

}  // namespace
