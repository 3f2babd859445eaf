// Helpers that eliminate columns ahead of the in-order pass leave the pass's results as
// they are.

#include "homology/elimination_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "homology/pivot_elimination.h"
#include "run/parallel.h"

namespace {

// Integers modulo 2^32: fill-in cannot overflow; the units taken as pivots are 1 and -1.
using Scalar = std::uint32_t;
using Term = SlotTerm<Scalar>;

// Random sparse columns over `rows` slots with coefficients +-1 and +-2.
std::vector<std::vector<Term>> randomColumns(std::size_t rows, std::size_t columns, double density, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution entry(density);
  std::vector<std::vector<Term>> result(columns);
  const Scalar values[] = {1, Scalar(0) - 1, 2, Scalar(0) - 2};
  for (std::vector<Term>& column : result)
    for (std::uint32_t r = 0; r < rows; ++r)
      if (entry(random)) column.push_back({r, values[random() % 4]});
  return result;
}

// The columns drained one after another in rounds of `round` columns, a column whose first
// term is a unit taking a pivot there; a round's pass stops early at every column whose
// index is 5 modulo 97, and the next round starts at it. Helpers fail at every column 50
// modulo 89 and skip every column 3 modulo 11, which the pass passes over (drained as empty).
std::vector<std::vector<Term>> drainAll(const std::vector<std::vector<Term>>& columns, std::size_t rows,
                                        std::size_t helpers, std::size_t round) {
  EliminationScatter<Scalar> sum;
  sum.resize(rows, rows);
  PivotFactors<Scalar> pivots;
  pivots.reserve(rows);
  EliminationAhead<Scalar> ahead(sum, rows, rows, helpers, 16);
  std::vector<std::vector<Term>> drained(columns.size());
  auto skipped = [](std::size_t c) { return c % 11 == 3; };
  std::size_t first = 0;
  while (first < columns.size()) {
    const std::size_t count = std::min(round, columns.size() - first);
    std::size_t end = first + count;
    ahead.startRound(count);
    parallelFor(1 + helpers, [&](std::size_t body) {
      if (body > 0) {
        ahead.help(body - 1, [&](std::size_t j) { return skipped(first + j); },
                   [&](std::size_t j, EliminationScatter<Scalar>& into) {
                     if ((first + j) % 89 == 50) throw std::runtime_error("helper fails");
                     for (const Term& t : columns[first + j]) into.add(t.slot, t.coef);
                   });
        return;
      }
      EliminationAhead<Scalar>::Pass pass(ahead);
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t c = first + j;
        if (c % 97 == 5 && j > 0) {
          end = c;
          return;
        }
        if (skipped(c)) {
          pass.skip(j);
          continue;
        }
        const EliminationAhead<Scalar>::Pass::Taken taken = pass.take(j, sum, drained[c]);
        if (taken == EliminationAhead<Scalar>::Pass::none)
          for (const Term& t : columns[c]) sum.add(t.slot, t.coef);
        if (taken != EliminationAhead<Scalar>::Pass::drained) {
          sum.eliminate();
          sum.drain(drained[c]);
        }
        const std::vector<Term>& column = drained[c];
        if (column.empty() || (column.front().coef != 1 && column.front().coef != Scalar(0) - 1)) continue;
        const std::size_t p = pivots.size();
        pivots.add(column.front().slot, static_cast<std::uint32_t>(c), column, column.front().coef);
        sum.setPivot(column.front().slot, pivots.columnOf(p));
        ahead.publish();
      }
    });
    first = end;
  }
  return drained;
}

bool sameTerms(const std::vector<Term>& x, const std::vector<Term>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (x[k].slot != y[k].slot || x[k].coef != y[k].coef) return false;
  return true;
}

// With any number of helpers, rounds short or long (helpers that stop at a full window
// or at the end of a round) and sparse or filling columns: every column drains as without.
TEST(EliminationAhead, HelpersLeaveThePassResults) {
  struct Case {
    std::size_t rows;
    std::size_t columns;
    double density;
  };
  for (const Case& test : {Case{600, 900, 0.01}, Case{300, 400, 0.05}}) {
    const auto columns = randomColumns(test.rows, test.columns, test.density, 4);
    const auto alone = drainAll(columns, test.rows, 0, 1000);
    std::size_t pivots = 0;
    for (const auto& column : alone) pivots += !column.empty();
    ASSERT_GT(pivots, test.rows / 3);
    for (const std::size_t helpers : {1u, 3u}) {
      for (const std::size_t round : {7u, 1000u}) {
        SCOPED_TRACE(testing::Message() << test.rows << " rows, " << helpers << " helpers, rounds of " << round);
        const auto helped = drainAll(columns, test.rows, helpers, round);
        for (std::size_t c = 0; c < columns.size(); ++c) ASSERT_TRUE(sameTerms(helped[c], alone[c])) << "column " << c;
      }
    }
  }
}

}  // namespace
