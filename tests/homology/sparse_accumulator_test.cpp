#include "homology/sparse_accumulator.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Accumulator = SparseAccumulator<char, int>;
using Terms = std::vector<std::pair<char, int>>;

Terms drained(Accumulator& sum) {
  Terms terms;
  sum.drain([&](char key, int value) { terms.emplace_back(key, value); });
  return terms;
}

TEST(SparseAccumulatorTest, SumsInIndexOrderWithoutCancelledTerms) {
  Accumulator sum;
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

TEST(SparseAccumulatorTest, ATermCancelledAndAddedAgainComesOutOnce) {
  Accumulator sum;
  sum.reset(4);
  sum.add(3, 'd', 1);
  sum.set(3, 'd', 0);
  sum.add(3, 'd', 4);
  sum.add(1, 'b', 1);
  EXPECT_EQ(drained(sum), (Terms{{'b', 1}, {'d', 4}}));
}

// A use left unfinished (as when an exception leaves it) does not leak into the next one.
TEST(SparseAccumulatorTest, ResetClearsAnUnfinishedSumAndGrows) {
  Accumulator sum;
  sum.reset(3);
  sum.add(1, 'b', 9);
  sum.reset(6);
  EXPECT_EQ(sum[1], 0);
  sum.add(5, 'f', 1);
  EXPECT_EQ(drained(sum), (Terms{{'f', 1}}));
}

}  // namespace
