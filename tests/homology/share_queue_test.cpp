#include "homology/share_queue.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using Pops = std::vector<std::pair<int, int>>;

// Records come out the largest first, once each, with their shares summed, as a replay
// of a log from its last record down pushes them: a start of records of any size, then
// after each pop shares of records below it only. Small and wide record ranges (shares
// that move down through many buckets), records met once or many times, and a queue used
// again after a long use, whose room is cut back to what it keeps.
TEST(ShareQueue, PopsRecordsFromTheLargestWithTheirSharesSummed) {
  struct Case {
    int range;
    int start;  // shares pushed before the first pop
    int after;  // the most pushed after each pop
  };
  const Case cases[] = {{1, 3, 0}, {10, 4, 3}, {1000, 50, 4}, {INT_MAX, 200, 3}, {1 << 20, 20000, 6}};
  std::mt19937 random(11);
  ShareQueue<int> queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    queue.clear();
    std::map<int, int, std::greater<int>> waiting;
    auto push = [&](int record, int share) {
      queue.push(record, share);
      waiting[record] += share;
    };
    auto below = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
    for (int k = 0; k < c.start; ++k) push(c.range == 1 ? 0 : below(c.range), static_cast<int>(random() % 7) - 3);
    Pops got;
    Pops want;
    while (!queue.empty()) {
      int sum = 0;
      const int record = queue.pop(sum);
      got.emplace_back(record, sum);
      want.push_back(*waiting.begin());
      waiting.erase(waiting.begin());
      if (record == 0) continue;
      const int pushes = c.after == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(c.after + 1));
      // Records at and near the one popped, and far below it.
      for (int k = 0; k < pushes; ++k) push(k % 2 == 0 ? record - 1 - below(std::min(record, 3)) : below(record), 1);
    }
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(got, want);
    queue.clear();
    EXPECT_LE(queue.heldBytes(), ShareQueue<int>::maxHeldBytes);
  }
}

}  // namespace
