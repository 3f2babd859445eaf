#include "homology/sparse_accumulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using Accumulator = SparseAccumulator<char, int>;
using Terms = std::vector<std::pair<char, int>>;

// Every case runs on both forms: the dense array, and the table of touched indices that
// ranges above the dense limit use.
class SparseAccumulatorTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  Accumulator sum{GetParam()};
};

Terms drained(Accumulator& sum) {
  Terms terms;
  sum.drain([&](char key, int value) { terms.emplace_back(key, value); });
  return terms;
}

TEST_P(SparseAccumulatorTest, SumsInIndexOrderWithoutCancelledTerms) {
  sum.reset(10);
  sum.add(7, 'h', 2);
  sum.add(2, 'c', 1);
  sum.add(7, 'h', -2);  // cancels: not in the result
  sum.add(4, 'e', 3);
  sum.set(2, 'c', 5);
  sum.add(0, 'a', 0);  // a zero term touches nothing
  EXPECT_EQ(sum[7], 0);
  EXPECT_EQ(sum[2], 5);
  EXPECT_EQ(drained(sum), (Terms{{'c', 5}, {'e', 3}}));
  EXPECT_EQ(sum[2], 0) << "draining leaves every value 0";
}

TEST_P(SparseAccumulatorTest, ATermCancelledAndAddedAgainComesOutOnce) {
  sum.reset(4);
  sum.add(3, 'd', 1);
  sum.set(3, 'd', 0);
  sum.add(3, 'd', 4);
  sum.add(1, 'b', 1);
  EXPECT_EQ(drained(sum), (Terms{{'b', 1}, {'d', 4}}));
}

// A use left unfinished (as when an exception leaves it) does not leak into the next one.
TEST_P(SparseAccumulatorTest, ResetClearsAnUnfinishedSumAndGrows) {
  sum.reset(3);
  sum.add(1, 'b', 9);
  sum.reset(6);
  EXPECT_EQ(sum[1], 0);
  sum.add(5, 'f', 1);
  EXPECT_EQ(drained(sum), (Terms{{'f', 1}}));
}

// Many terms over a wide range, as a long chain sums them: the table grows several times
// and every later sum starts from zero.
TEST_P(SparseAccumulatorTest, ManySumsAgreeWithAnOrderedMap) {
  std::mt19937 random(7);
  const std::uint32_t range = 1u << 20;
  for (int round = 0; round < 3; ++round) {
    sum.reset(range);
    std::map<std::uint32_t, int> expected;
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t index = random() % (round == 0 ? 5000 : range);
      const int value = static_cast<int>(random() % 7) - 3;
      if (i % 5 == 0) {
        sum.set(index, 'x', value);
        expected[index] = value;
      } else {
        sum.add(index, 'x', value);
        expected[index] += value;
      }
      ASSERT_EQ(sum[index], expected[index]);
    }
    std::vector<std::pair<std::uint32_t, int>> nonZero;
    for (const auto& [index, value] : expected)
      if (value != 0) nonZero.emplace_back(index, value);
    const Terms terms = drained(sum);
    ASSERT_EQ(terms.size(), nonZero.size());
    for (std::size_t k = 0; k < terms.size(); ++k) EXPECT_EQ(terms[k].second, nonZero[k].second);
    for (const auto& entry : nonZero) EXPECT_EQ(sum[entry.first], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, SparseAccumulatorTest,
                         ::testing::Values(Accumulator::defaultDenseLimit, std::size_t{0}));

}  // namespace
