#include "homology/projection_memo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using projection_memo_detail::DenseSum;
using Terms = std::vector<std::pair<std::uint32_t, int>>;

// A sum drained in order gives its non-zero values by ascending index, short sums and long
// ones (sorted apart) alike, with terms that cancel left out, and starts the next sum empty.
TEST(DenseSum, DrainsNonZeroValuesInIndexOrder) {
  struct Case {
    std::size_t range;
    int adds;
  };
  const Case cases[] = {{8, 5}, {40, 31}, {40, 200}, {1000, 300}, {70000, 5000}, {1u << 20, 20000}};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    DenseSum<int> sum(c.range);
    for (int round = 0; round < 2; ++round) {
      std::map<std::uint32_t, int> expected;
      for (int k = 0; k < c.adds; ++k) {
        const std::uint32_t index = static_cast<std::uint32_t>(random() % c.range);
        const int value = static_cast<int>(random() % 5) - 2;
        // Half the terms come back negated: those sum to 0 where nothing else was added.
        sum.prepare(2);
        sum.add(index, value);
        expected[index] += value;
        if (k % 2 == 0) {
          sum.add(index, -value);
          expected[index] -= value;
        }
      }
      Terms want;
      for (const auto& entry : expected)
        if (entry.second != 0) want.push_back(entry);
      Terms got;
      std::size_t reserved = 0;
      sum.drainInOrder([&](std::size_t n) { reserved = n; },
                       [&](std::uint32_t index, int value) { got.emplace_back(index, value); });
      EXPECT_EQ(got, want) << "round " << round;
      EXPECT_EQ(reserved, want.size()) << "round " << round;
    }
  }
}

}  // namespace
