#include "homology/pivot_elimination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <set>
#include <vector>

#include "algebra/z2_scalar.h"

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

// Integers modulo 3: sums cancel often, and no value grows however far the fill goes.
struct Mod3 {
  int v = 0;
  Mod3() = default;
  explicit Mod3(int x) : v(((x % 3) + 3) % 3) {}
  bool operator==(Mod3 o) const { return v == o.v; }
  bool operator!=(Mod3 o) const { return v != o.v; }
  Mod3& operator+=(Mod3 o) {
    v = (v + o.v) % 3;
    return *this;
  }
  Mod3 operator*(Mod3 o) const { return Mod3(v * o.v); }
  Mod3 operator-() const { return Mod3(-v); }
};

// Columns brought up to date against the pivots taken from the columns before them, as
// the left-looking reductions do, against the same elimination on dense columns: pivot by
// pivot in the order taken, each cancelling its row with its column as it was taken. Sparse
// columns queue many pivots whose sums cancel before they are reached; dense ones fill in
// to factors longer than the 64 terms that the elimination handles at a time. The pivot is
// a column's first unit, and value(random) draws its coefficients.
struct DenseCase {
  std::size_t rows;
  std::size_t columns;
  double density;
};
template <typename S, typename Value>
void expectColumnsEqualDenseElimination(const std::vector<DenseCase>& cases, const Value& value,
                                        std::array<std::size_t, 4>* factorsByForm = nullptr) {
  using Term = SlotTerm<S>;
  std::mt19937 random(5);
  for (const DenseCase& test : cases) {
    SCOPED_TRACE(testing::Message() << test.rows << " rows, density " << test.density);
    EliminationScatter<S> scatter;
    scatter.resize(test.rows, test.rows);
    PivotFactors<S> pivots;
    pivots.reserve(test.rows);
    std::vector<std::vector<S>> denseFactors;  // by pivot
    std::vector<std::size_t> pivotRow;
    std::vector<Term> drained;
    std::size_t longest = 0;
    std::bernoulli_distribution entry(test.density);
    for (std::size_t j = 0; j < test.columns; ++j) {
      std::vector<Term> column;
      for (std::uint32_t r = 0; r < test.rows; ++r)
        if (entry(random)) column.push_back({r, value(random)});
      std::shuffle(column.begin(), column.end(), random);
      std::vector<S> dense(test.rows, S(0));
      for (const Term& t : column) {
        dense[t.slot] = t.coef;
        scatter.add(t.slot, t.coef);
      }
      for (std::size_t p = 0; p < denseFactors.size(); ++p) {
        const S v = dense[pivotRow[p]];
        if (v == S(0)) continue;
        for (std::size_t r = 0; r < test.rows; ++r) dense[r] += -(v * denseFactors[p][r]);
      }
      scatter.eliminate();
      scatter.drain(drained);
      std::vector<Term> expected;
      for (std::uint32_t r = 0; r < test.rows; ++r)
        if (dense[r] != S(0)) expected.push_back({r, dense[r]});
      ASSERT_EQ(drained.size(), expected.size()) << "column " << j;
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(drained[k].slot, expected[k].slot) << "column " << j;
        ASSERT_EQ(drained[k].coef, expected[k].coef) << "column " << j;
      }
      auto unit = std::find_if(expected.begin(), expected.end(),
                               [](const Term& t) { return t.coef == S(1) || t.coef == -S(1); });
      if (unit == expected.end()) continue;
      // The pivot's factor is the column scaled to 1 there (a unit is its own inverse).
      const Term pivot = *unit;
      const std::size_t p = pivots.size();
      pivots.add(pivot.slot, static_cast<std::uint32_t>(j), expected, pivot.coef);
      scatter.setPivot(pivot.slot, pivots.columnOf(p));
      if (factorsByForm != nullptr) {
        const TermForm form = pivots.columnOf(p).form();
        ++(*factorsByForm)[static_cast<std::size_t>(form)];
        // Coded with a slot that a step byte cannot reach.
        bool far = false;
        for (std::size_t k = 0; k < expected.size(); ++k) far |= expected[k].slot - (k == 0 ? 0 : expected[k - 1].slot) >= 255;
        if (form == TermForm::coded && far) ++(*factorsByForm)[3];
      }
      for (S& v : dense) v = v * pivot.coef;
      denseFactors.push_back(dense);
      pivotRow.push_back(pivot.slot);
      longest = std::max(longest, expected.size());
    }
    EXPECT_GT(pivotRow.size(), std::min(test.rows, test.columns) / 2);
    if (test.density > 0.1) {
      EXPECT_GT(longest, 64u);
    }
  }
}

TEST(EliminationScatter, ColumnsEqualDenseEliminationAgainstThePivotsTaken) {
  expectColumnsEqualDenseElimination<Mod3>({{400, 600, 0.01}, {300, 400, 0.03}, {160, 150, 0.5}, {1500, 1600, 0.002}},
                                           [](std::mt19937& random) { return Mod3(1 + static_cast<int>(random() % 2)); });
}

// Integer factors are held in each form: of units, of coefficients in -128 .. 127 (the fill
// of the coefficients 2 and -2) and coded (fill beyond), and coded with slots far apart
// (sparse columns of 1500 rows, with coefficients of 300). The elimination reads them alike.
TEST(EliminationScatter, IntegerFactorsOfEveryFormEliminateAlike) {
  std::array<std::size_t, 4> byForm = {};
  expectColumnsEqualDenseElimination<int>({{400, 600, 0.005}, {300, 400, 0.012}},
                                          [](std::mt19937& random) {
                                            const int values[] = {1, -1, 1, -1, 1, -1, 2, -2};
                                            return values[random() % 8];
                                          },
                                          &byForm);
  for (std::size_t form = 0; form < 3; ++form) EXPECT_GT(byForm[form], 20u) << "form " << form;
  std::array<std::size_t, 4> sparse = {};
  expectColumnsEqualDenseElimination<int>({{1500, 560, 0.002}},
                                          [](std::mt19937& random) {
                                            const int values[] = {1, -1, 1, -1, 1, -1, 300};
                                            return values[random() % 7];
                                          },
                                          &sparse);
  EXPECT_GT(sparse[3], 20u);
}

// A column eliminated first in a sum that shares the pivots taken so far (up to a point
// that trails the pivots by up to a few), then added to the owner's sum and eliminated
// there against the pivots taken since, drains to the same terms in the same order as
// the owner's elimination of the column at once.
TEST(EliminationScatter, PartialEliminationFinishedByTheOwnerEqualsOnePass) {
  using Term = SlotTerm<Mod3>;
  const std::size_t rows = 300;
  std::mt19937 random(8);
  for (const double density : {0.02, 0.3}) {
    SCOPED_TRACE(testing::Message() << "density " << density);
    EliminationScatter<Mod3> owner;
    owner.resize(rows, rows);
    EliminationScatter<Mod3> ahead;
    ahead.resizeSharing(rows, rows, owner);
    PivotFactors<Mod3> pivots;
    pivots.reserve(rows);
    std::vector<Term> whole, partial, finished;
    std::bernoulli_distribution entry(density);
    std::size_t finishedWithPivots = 0;
    for (std::uint32_t j = 0; j < 500; ++j) {
      std::vector<Term> column;
      for (std::uint32_t r = 0; r < rows; ++r)
        if (entry(random)) column.push_back({r, Mod3(1 + static_cast<int>(random() % 2))});
      const std::size_t lag = random() % 6;
      while (ahead.pivots() + lag < pivots.size()) ahead.takePivot();
      for (const Term& t : column) ahead.add(t.slot, t.coef);
      ahead.eliminate();
      ahead.drain(partial);
      finishedWithPivots += ahead.pivots() < pivots.size();
      for (const Term& t : partial) owner.add(t.slot, t.coef);
      owner.eliminate();
      owner.drain(finished);
      for (const Term& t : column) owner.add(t.slot, t.coef);
      owner.eliminate();
      owner.drain(whole);
      ASSERT_EQ(finished.size(), whole.size()) << "column " << j;
      for (std::size_t k = 0; k < whole.size(); ++k) {
        ASSERT_EQ(finished[k].slot, whole[k].slot) << "column " << j;
        ASSERT_EQ(finished[k].coef, whole[k].coef) << "column " << j;
      }
      if (whole.empty()) continue;
      const std::size_t p = pivots.size();
      pivots.add(whole.front().slot, j, whole, whole.front().coef);
      owner.setPivot(whole.front().slot, pivots.columnOf(p));
    }
    EXPECT_GT(pivots.size(), rows / 2);
    EXPECT_GT(finishedWithPivots, 100u);
  }
}

// Drained sums come out in ascending slot order with their non-zero values only, however
// wide the slots lie (short sums are sorted by comparisons, long ones by radix passes of
// up to 8 bits each: the cases span one to three passes), and a slot that cancels and
// comes back comes out once.
TEST(EliminationScatter, DrainListsTheNonZeroSumsInSlotOrder) {
  using Term = SlotTerm<Mod3>;
  struct Case {
    std::size_t terms;
    std::uint32_t first;  // slots lie in [first, first + span)
    std::uint32_t span;
  };
  const std::vector<Case> cases = {{20, 0, 1000}, {200, 5, 200}, {300, 9, 60000}, {400, 1000, 1u << 22}};
  std::mt19937 random(11);
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.terms << " terms over " << test.span << " slots");
    EliminationScatter<Mod3> scatter;
    scatter.resize(test.first + test.span, 0);
    std::set<std::uint32_t> chosen;
    std::uniform_int_distribution<std::uint32_t> at(test.first, test.first + test.span - 1);
    while (chosen.size() < test.terms) chosen.insert(at(random));
    std::vector<std::uint32_t> slots(chosen.begin(), chosen.end());
    std::vector<Mod3> value(slots.size());
    std::vector<std::size_t> order(slots.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t k : order) {
      const Mod3 v(1 + static_cast<int>(random() % 2));
      scatter.add(slots[k], v);
      value[k] += v;
      switch (random() % 4) {
        case 0:  // cancels for good
          scatter.add(slots[k], -v);
          value[k] += -v;
          break;
        case 1:  // cancels and comes back
          scatter.add(slots[k], -v);
          scatter.add(slots[k], v);
          break;
        default:
          break;
      }
    }
    std::vector<Term> drained;
    scatter.drain(drained);
    std::vector<Term> expected;
    for (std::size_t k = 0; k < slots.size(); ++k)
      if (value[k] != Mod3(0)) expected.push_back({slots[k], value[k]});
    ASSERT_GT(expected.size(), test.terms / 3);
    ASSERT_EQ(drained.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(drained[k].slot, expected[k].slot) << k;
      ASSERT_EQ(drained[k].coef, expected[k].coef) << k;
    }
    // The scatter is clear: a second drain is empty.
    scatter.drain(drained);
    EXPECT_TRUE(drained.empty());
  }
}

// Factors keep their terms, scaled, where they were put: across chunk boundaries, with a
// factor longer than a chunk, and after the chunks before a pivot are released. Integer
// factors of units are held a word a term with slots below 2^31; those whose coefficients
// lie in -128 .. 127 a word a term with slots below 2^24; the others coded, with steps
// between slots of 254 and more, and coefficients beyond -127 .. 127, in words of their own.
// Each column is the row scaled by -1, so that -128 and 128 take different forms in one pivot.
TEST(PivotFactors, TermsStayInPlaceAcrossChunksAndReleases) {
  using Term = SlotTerm<int>;
  struct Pivot {
    std::size_t length;
    std::uint32_t first;  // slots first, first + step, ...
    std::uint32_t step;
    int other;            // the coefficient of every fifth term; 0: units only
    TermForm row;         // the form of the row, scaled by 1
    TermForm column;      // of the column, scaled by -1
  };
  const std::uint32_t slots24 = 1u << 24;
  const std::uint32_t slots31 = 1u << 31;
  const std::vector<Pivot> cases = {
      {3, 0, 3, 2, TermForm::small, TermForm::small},
      {700000, 0, 3, 0, TermForm::units, TermForm::units},
      {500000, 1, 3, 127, TermForm::small, TermForm::small},
      {1, slots31, 3, 0, TermForm::coded, TermForm::coded},
      {std::size_t{3} << 20, 2, 3, 0, TermForm::units, TermForm::units},
      {0, 0, 3, 0, TermForm::units, TermForm::units},
      {9, 5, 3, -128, TermForm::small, TermForm::coded},
      {400000, 7, 3, 128, TermForm::coded, TermForm::small},
      {6, 0, 3, -129, TermForm::coded, TermForm::coded},
      {4, slots24 - 10, 3, -7, TermForm::small, TermForm::small},
      {4, slots24, 3, -7, TermForm::coded, TermForm::coded},
      {2, slots31 - 4, 3, 0, TermForm::units, TermForm::units},
      {300000, slots24 - 10, 3, 0, TermForm::units, TermForm::units},
      {5, slots31, 3, 3, TermForm::coded, TermForm::coded},
      {1000000, 3, 3, 1 << 20, TermForm::coded, TermForm::coded},
      {7, 250, 254, 1000, TermForm::coded, TermForm::coded},
      {7, 0, 255, INT_MAX, TermForm::coded, TermForm::coded},
      {9, slots24 - 4000, 256, -1000, TermForm::coded, TermForm::coded},
      {3, 0xfffffffdu, 1, 200, TermForm::coded, TermForm::coded},
      {600000, 1, 1, 130, TermForm::coded, TermForm::coded},
  };
  PivotFactors<int> pivots;
  pivots.reserve(cases.size());
  std::vector<std::vector<Term>> rows;
  std::vector<const std::uint32_t*> placed;
  for (std::size_t p = 0; p < cases.size(); ++p) {
    std::vector<Term> row(cases[p].length);
    for (std::size_t k = 0; k < row.size(); ++k) {
      const int unit = k % 3 == 0 ? -1 : 1;
      row[k] = {cases[p].first + cases[p].step * static_cast<std::uint32_t>(k),
                cases[p].other != 0 && k % 5 == 2 ? cases[p].other : unit};
    }
    pivots.add(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(p + 100), row, -1);
    pivots.setRow(p, row, 1);
    placed.push_back(pivots.columnOf(p).words());
    rows.push_back(std::move(row));
  }
  auto check = [&](std::size_t from) {
    for (std::size_t p = from; p < cases.size(); ++p) {
      SCOPED_TRACE(testing::Message() << "pivot " << p);
      const FactorTerms<int> column = pivots.columnOf(p);
      const FactorTerms<int> row = pivots.rowOf(p);
      ASSERT_EQ(pivots.columnTerms(p), cases[p].length);
      ASSERT_EQ(pivots.rowTerms(p), cases[p].length);
      ASSERT_EQ(column.words(), placed[p]);
      ASSERT_EQ(column.form(), cases[p].column);
      ASSERT_EQ(row.form(), cases[p].row);
      auto columnTerms = column.reader();
      auto rowTerms = row.reader();
      for (std::size_t k = 0; k < cases[p].length; ++k) {
        const Term c = columnTerms.next();
        const Term r = rowTerms.next();
        ASSERT_EQ(c.slot, rows[p][k].slot);
        ASSERT_EQ(c.coef, -rows[p][k].coef);
        ASSERT_EQ(r.slot, rows[p][k].slot);
        ASSERT_EQ(r.coef, rows[p][k].coef);
      }
    }
  };
  std::size_t total = 0;
  for (const Pivot& pivot : cases) total += pivot.length;
  EXPECT_EQ(pivots.terms(), 2 * total);
  check(0);
  pivots.releaseBefore(4);
  check(4);
  pivots.releaseBefore(8);
  check(8);
  pivots.releaseBefore(14);
  check(14);
  pivots.releaseBefore(19);
  check(19);
}

// Coded terms take a byte a term of the step between slots and one of the coefficient while
// the steps stay below 255 and the coefficients in -127 .. 127: a factor of 4000 such terms
// lies in 2000 words, where word terms would take 4000.
TEST(PivotFactors, CodedTermsTakeTwoBytesATermOfCloseSlotsAndSmallCoefficients) {
  std::vector<SlotTerm<int>> column;
  for (std::uint32_t k = 0; k < 4000; ++k) column.push_back({1 + 254 * k, k == 0 ? 1000 : static_cast<int>(k % 255) - 127});
  PivotFactors<int> pivots;
  pivots.reserve(2);
  pivots.add(0, 0, column, 1);
  pivots.add(1, 1, column, 1);
  ASSERT_EQ(pivots.columnOf(0).form(), TermForm::coded);
  // One word for the escaped coefficient of the first term.
  EXPECT_EQ(pivots.columnOf(1).words() - pivots.columnOf(0).words(), 2000 + 1);
}

// Over Z2 every factor is held a word a term, whatever its slots.
TEST(PivotFactors, Z2FactorsTakeAWordATerm) {
  using Z2 = quorl::vectalg::Z2Scalar;
  std::vector<SlotTerm<Z2>> column = {{0, Z2(1)}, {7, Z2(1)}, {(1u << 31) + 5, Z2(1)}, {0xffffffffu, Z2(1)}};
  PivotFactors<Z2> pivots;
  pivots.reserve(1);
  pivots.add(0, 1, column, Z2(1));
  const FactorTerms<Z2> terms = pivots.columnOf(0);
  EXPECT_EQ(terms.form(), TermForm::units);
  ASSERT_EQ(terms.size(), column.size());
  auto reader = terms.reader();
  for (std::size_t k = 0; k < column.size(); ++k) {
    const SlotTerm<Z2> term = reader.next();
    EXPECT_EQ(term.slot, column[k].slot);
    EXPECT_EQ(term.coef.value(), 1u);
  }
}
}  // namespace
