// Integer coefficients that leave the int range fail with CoefficientOverflow where the
// homology pipeline's values decide what follows (the reductions), instead of going on
// with a wrong value; values at the ends of the range stay exact. The replays of the log
// sum modulo 2^32. Over Z2 nothing overflows.

#include <gtest/gtest.h>

#include <climits>
#include <type_traits>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "homology/chain.h"
#include "homology/packed_cell.h"
#include "homology/pivot_elimination.h"
#include "homology/projection_memo.h"
#include "homology/reducible_complex.h"
#include "homology/share_queue.h"
#include "homology/sparse_accumulator.h"
#include "tests/homology/chain_builders.h"

namespace {

using Scalar = Coefficients::Scalar;
using Cell2 = PackedCell<2>;
using Chain2 = Chain<Cell2>;
constexpr bool kZ2Arithmetic = std::is_same_v<Scalar, quorl::vectalg::Z2Scalar>;
constexpr int kLargest = INT_MAX;
constexpr int kLowest = INT_MIN;

using chain_builders::cell;
using chain_builders::chainOf;

TEST(CoefficientArithmetic, IntegerResultsBeyondIntOverflow) {
  struct Case {
    int x, y;
    bool overflows;
    int result;  // when it does not
  };
  const Case sums[] = {{kLargest, 1, true, 0},      {kLowest, -1, true, 0},    {kLargest, 0, false, kLargest},
                       {kLowest, kLargest, false, -1}, {-5, 7, false, 2}};
  for (const Case& c : sums) {
    SCOPED_TRACE(testing::Message() << c.x << " + " << c.y);
    int sum = 0;
    ASSERT_EQ(sumOverflows(c.x, c.y, sum), c.overflows);
    if (c.overflows) {
      EXPECT_THROW(checkedSum(c.x, c.y), CoefficientOverflow);
    } else {
      EXPECT_EQ(sum, c.result);
    }
  }
  const Case products[] = {{65536, 32768, true, 0},   {46341, 46341, true, 0},         {kLowest, -1, true, 0},
                           {65536, -32768, false, kLowest}, {46340, 46340, false, 2147395600}, {kLargest, -1, false, -kLargest}};
  for (const Case& c : products) {
    SCOPED_TRACE(testing::Message() << c.x << " * " << c.y);
    int product = 0;
    ASSERT_EQ(productOverflows(c.x, c.y, product), c.overflows);
    if (c.overflows) {
      EXPECT_THROW(checkedProduct(c.x, c.y), CoefficientOverflow);
    } else {
      EXPECT_EQ(product, c.result);
    }
  }
  EXPECT_THROW(checkedNegation(kLowest), CoefficientOverflow);
  EXPECT_EQ(checkedNegation(kLargest), -kLargest);

  struct Elimination {
    int x, k, y;
    bool overflows;
    int result;
  };
  // x - k * y and x + k * y overflow only where the result does: the product alone may
  // exceed int.
  const Elimination eliminations[] = {{-1, kLowest, -1, true, 0},        {kLowest, 1, 1, true, 0},
                                      {kLargest, -1, 1, true, 0},        {0, 65536, 32768, false, kLowest},
                                      {1, 65536, 32768, false, kLowest + 1}, {-1, 65536, 32768, true, 0},
                                      {5, 2, 3, false, -1}};
  for (const Elimination& c : eliminations) {
    SCOPED_TRACE(testing::Message() << c.x << " - " << c.k << " * " << c.y);
    int result = 0;
    ASSERT_EQ(eliminationOverflows(c.x, c.k, c.y, result), c.overflows);
    if (!c.overflows) {
      EXPECT_EQ(result, c.result);
    }
    ASSERT_EQ(combinationOverflows(c.x, c.k, -c.y, result), c.overflows);
    if (!c.overflows) {
      EXPECT_EQ(result, c.result);
    }
  }
}

TEST(CoefficientArithmetic, Z2NeverOverflows) {
  using Z2 = quorl::vectalg::Z2Scalar;
  Z2 result;
  EXPECT_FALSE(sumOverflows(Z2(1), Z2(1), result));
  EXPECT_EQ(result, Z2(0));
  EXPECT_FALSE(productOverflows(Z2(1), Z2(1), result));
  EXPECT_EQ(result, Z2(1));
  EXPECT_FALSE(eliminationOverflows(Z2(1), Z2(1), Z2(1), result));
  EXPECT_EQ(result, Z2(0));
  EXPECT_EQ(checkedNegation(Z2(1)), Z2(1));
}

// Every sum and product of the chains' arithmetic.
TEST(CoefficientOverflow, ChainArithmeticFailsBeyondTheRange) {
  if (kZ2Arithmetic) GTEST_SKIP() << "Z2 coefficients do not overflow";
  const Cell2 c1 = cell(1, 0);
  const Cell2 c2 = cell(3, 0);
  const Chain2 largest = chainOf({{c1, kLargest}});
  Chain2 x = largest;
  EXPECT_THROW(x.addMultiple(chainOf({{c1, 1}}), Scalar(1)), CoefficientOverflow);         // the sum
  EXPECT_THROW(x.addMultiple(chainOf({{c2, 1 << 30}}), Scalar(2)), CoefficientOverflow);  // the product
  EXPECT_THROW(x.add(c1, Scalar(1)), CoefficientOverflow);
  // The ends of the range.
  x.addMultiple(chainOf({{c1, -1}, {c2, -(1 << 30)}}), Scalar(2));
  EXPECT_EQ(x, chainOf({{c1, kLargest - 2}, {c2, kLowest}}));
  Chain2 y = x;
  EXPECT_THROW(y.multiplyBy(Scalar(-1)), CoefficientOverflow);
  EXPECT_THROW(x.multipliedBy(Scalar(-1)), CoefficientOverflow);
  x.add(c1, Scalar(2));
  EXPECT_EQ(x.coefficient(c1), kLargest);
  EXPECT_THROW(scalarProduct(chainOf({{c1, 65536}}), chainOf({{c1, 32768}})), CoefficientOverflow);
  EXPECT_EQ(scalarProduct(chainOf({{c1, 65536}}), chainOf({{c1, -32768}})), kLowest);
}

// The left-looking elimination: a sum's own terms, a pivot's factor times the value it
// cancels, and a factor scaled as it is stored.
TEST(CoefficientOverflow, EliminationFailsBeyondTheRange) {
  if (kZ2Arithmetic) GTEST_SKIP() << "Z2 coefficients do not overflow";
  using Term = SlotTerm<Scalar>;
  {
    EliminationScatter<Scalar> sum;
    sum.resize(4, 0);
    sum.add(1, kLargest);
    EXPECT_THROW(sum.add(1, 1), CoefficientOverflow);
  }
  for (const int value : {1 << 11, 1 << 12}) {
    SCOPED_TRACE(value);
    // Pivot at slot 0 with the factor v0 + 2^20 v1: cancelling value v0 in a sum adds
    // -value * 2^20 at v1, -2^31 for 2^11 and beyond the range for 2^12.
    EliminationScatter<Scalar> sum;
    sum.resize(4, 1);
    PivotFactors<Scalar> pivots;
    pivots.reserve(1);
    pivots.add(0, 0, {{0, 1}, {1, 1 << 20}}, Scalar(1));
    sum.setPivot(0, pivots.columnOf(0));
    sum.add(0, value);
    sum.add(2, 1);
    if (value == 1 << 12) {
      EXPECT_THROW(sum.eliminate(), CoefficientOverflow);
      continue;
    }
    sum.eliminate();
    std::vector<Term> drained;
    sum.drain(drained);
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].slot, 1u);
    EXPECT_EQ(drained[0].coef, kLowest);
    EXPECT_EQ(drained[1].coef, 1);
  }
  PivotFactors<Scalar> pivots;
  pivots.reserve(1);
  EXPECT_THROW(pivots.add(0, 0, {{0, 1}, {1, kLowest}}, Scalar(-1)), CoefficientOverflow);
}

// Projecting and restoring chains replay a log: only sums of multiples, exact modulo 2^32.
// A sum whose terms leave the range on the way comes out exact where its result fits.
TEST(CoefficientOverflow, ReplaySumsAreExactWhereTheirResultsFit) {
  if (kZ2Arithmetic) GTEST_SKIP() << "Z2 coefficients do not overflow";
  using projection_memo_detail::DenseSum;
  using Term = projection_memo_detail::Term<Scalar>;
  const Term largest[] = {{0, kLargest}};
  struct Steps {
    Scalar first, second, third;  // multiples of largest added in turn: once in all
  };
  for (const Steps& steps : {Steps{1, 1, -1}, Steps{3, -1, -1}, Steps{-1, -1, 3}}) {
    SCOPED_TRACE(testing::Message() << steps.first << ", " << steps.second << ", " << steps.third);
    DenseSum<Scalar> sum(1);
    for (const Scalar k : {steps.first, steps.second, steps.third}) sum.addScaled(largest, 1, k);
    std::vector<Term> out;
    ASSERT_EQ(sum.drainInto(out, 0), 1u);
    EXPECT_EQ(out[0].value, kLargest);
  }
  SparseAccumulator<char, Scalar> accumulator;
  accumulator.reset(4);
  for (const Scalar v : {kLargest, 1, -1}) accumulator.add(1, 'a', v);
  EXPECT_EQ(accumulator[1], kLargest);
  ShareQueue<Scalar> queue;
  for (const Scalar v : {kLargest, 1, 1, -2}) queue.push(7, v);
  Scalar share(0);
  EXPECT_EQ(queue.pop(share), 7);
  EXPECT_EQ(share, kLargest);
  EXPECT_EQ(Chain2::fromUnsorted({{cell(3, 0), kLargest}, {cell(3, 0), 1}, {cell(1, 0), 1}, {cell(3, 0), -1}}),
            chainOf({{cell(1, 0), 1}, {cell(3, 0), kLargest}}));
}

// A complex whose reduction multiplies two coefficients of 2^16: the pair (e1, v1) turns
// the boundary 2^16 v1 of e2 into -2^32 v2. Pair by pair and left-looking alike, the
// reductions fail instead of logging a wrapped coefficient.
TEST(CoefficientOverflow, ReductionsFailBeyondTheRange) {
  if (kZ2Arithmetic) GTEST_SKIP() << "Z2 coefficients do not overflow";
  using Complex2 = ReducibleFreeChainComplex<Cell2>;
  auto g = [](unsigned code) { return Cell2(code); };
  for (const int large : {1 << 15, 1 << 16}) {
    const Complex2::BoundaryTable table = {
        {{g(0), {}}, {g(1), {}}, {g(2), {}}, {g(3), {}}},
        {{g(9), chainOf({{g(0), 1}, {g(3), 1}})},
         {g(10), chainOf({{g(0), 1}})},
         {g(11), chainOf({{g(1), 1}, {g(2), large}})},
         {g(12), chainOf({{g(1), large}, {g(3), 1}})}}};
    for (const bool leftLooking : {false, true}) {
      SCOPED_TRACE(testing::Message() << "coefficient " << large << (leftLooking ? ", left-looking" : ""));
      Complex2 complex(table, 1);
      if (leftLooking) complex.setLeftLookingSwitch(1, 0);
      if (large == 1 << 16) {
        EXPECT_THROW(complex.algebraicReductions(), CoefficientOverflow);
        continue;
      }
      EXPECT_EQ(complex.algebraicReductions(), 3);
      EXPECT_EQ(complex.boundary(1, g(12)), chainOf({{g(2), -(1 << 30)}}));
    }
  }
}

}  // namespace
