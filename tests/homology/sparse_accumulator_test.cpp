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

class SparseAccumulatorTest : public ::testing::Test {
 protected:
  Accumulator sum;
};

Terms drained(Accumulator& sum) {
  Terms terms;
  sum.drain([&](char key, int value) { terms.emplace_back(key, value); });
  return terms;
}

TEST_F(SparseAccumulatorTest, SumsInIndexOrderWithoutCancelledTerms) {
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

TEST_F(SparseAccumulatorTest, ATermCancelledAndAddedAgainComesOutOnce) {
  sum.reset(4);
  sum.add(3, 'd', 1);
  sum.set(3, 'd', 0);
  sum.add(3, 'd', 4);
  sum.add(1, 'b', 1);
  EXPECT_EQ(drained(sum), (Terms{{'b', 1}, {'d', 4}}));
}

// A use left unfinished (as when an exception leaves it) does not leak into the next one.
TEST_F(SparseAccumulatorTest, ResetClearsAnUnfinishedSumAndGrows) {
  sum.reset(3);
  sum.add(1, 'b', 9);
  sum.reset(6);
  EXPECT_EQ(sum[1], 0);
  sum.add(5, 'f', 1);
  EXPECT_EQ(drained(sum), (Terms{{'f', 1}}));
}

// Many terms over a wide range, as a long chain sums them: the table grows several times
// and every later sum starts from zero.
TEST_F(SparseAccumulatorTest, ManySumsAgreeWithAnOrderedMap) {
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

// Drained terms come in index order whatever the number of terms (short lists and long
// ones are sorted apart) and however many bytes their indices span, with a shift below.
TEST(SparseAccumulatorOrder, DrainsInIndexOrderForEveryLengthAndSpan) {
  struct Case {
    std::size_t terms;
    std::uint32_t low;
    std::uint32_t span;
  };
  const Case cases[] = {{63, 1000, 1u << 20}, {64, 3, 200},         {250, 5, 255},
                        {300, 70000, 1u << 16}, {1000, 1u << 30, 1u << 24},
                        {5000, 0, SparseAccumulator<std::uint32_t, int>::noIndex - 1}};
  std::mt19937 random(11);
  SparseAccumulator<std::uint32_t, int> sum;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terms);
    sum.reset(std::size_t{c.low} + c.span + 1);
    std::map<std::uint32_t, int> expected;
    // The ends of the span first, so that it is the whole span.
    for (const std::uint32_t index : {c.low, c.low + c.span}) {
      sum.add(index, index, 1);
      expected[index] = 1;
    }
    while (expected.size() < c.terms) {
      const std::uint32_t index = c.low + static_cast<std::uint32_t>(random() % (std::uint64_t{c.span} + 1));
      const int value = static_cast<int>(random() % 5) + 1;
      sum.add(index, index, value);
      expected[index] += value;
    }
    std::vector<std::pair<std::uint32_t, int>> terms;
    sum.drain([&](std::uint32_t key, int value) { terms.emplace_back(key, value); });
    EXPECT_EQ(terms, (std::vector<std::pair<std::uint32_t, int>>(expected.begin(), expected.end())));
  }
}

// Indices up to the largest bit index of a box: a sum costs its terms, not the range.
TEST_F(SparseAccumulatorTest, IndicesOfTheWholeRangeCostTheirTerms) {
  const std::uint32_t top = Accumulator::noIndex - 1;
  sum.reset(std::size_t{top} + 1);
  sum.add(top, 'z', 1);
  sum.add(0, 'a', 2);
  sum.set(1u << 31, 'm', 3);
  EXPECT_LE(sum.heldBytes(), Accumulator::maxHeldBytes);
  EXPECT_EQ(drained(sum), (Terms{{'a', 2}, {'m', 3}, {'z', 1}}));
}

// A long sum grows its table past what is kept between uses; clearing it (or draining)
// frees the table, so that what a sum holds between uses stays bounded, and the next sum
// starts from zero.
TEST_F(SparseAccumulatorTest, ALongSumFreesItsTableWhenCleared) {
  const std::uint32_t terms = static_cast<std::uint32_t>(Accumulator::keptSlots);
  for (const bool drain : {true, false}) {
    sum.reset(std::size_t{1} << 32);
    for (std::uint32_t i = 0; i < terms; ++i) sum.add(7 * i, 'x', 1);
    EXPECT_GT(sum.heldBytes(), Accumulator::maxHeldBytes);
    EXPECT_LE(sum.heldBytes(), Accumulator::maxHeldBytes + terms * Accumulator::maxBytesPerTerm);
    if (drain) {
      EXPECT_EQ(drained(sum).size(), terms);
    } else {
      sum.clear();
    }
    EXPECT_LE(sum.heldBytes(), Accumulator::maxHeldBytes);
    EXPECT_EQ(sum[7], 0);
    sum.reset(100);
    sum.add(7, 'h', 5);
    EXPECT_EQ(drained(sum), (Terms{{'h', 5}}));
  }
}

// Sums up to the kept size stay allocated from one use to the next.
TEST_F(SparseAccumulatorTest, ASumOfTheKeptSizeKeepsItsTable) {
  sum.reset(1u << 20);
  for (std::uint32_t i = 0; i < Accumulator::keptSlots / 2; ++i) sum.add(i, 'x', 1);
  const std::size_t held = sum.heldBytes();
  EXPECT_EQ(held, Accumulator::maxHeldBytes);
  sum.clear();
  EXPECT_EQ(sum.heldBytes(), held);
}

}  // namespace
