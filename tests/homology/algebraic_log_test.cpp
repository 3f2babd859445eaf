#include "homology/algebraic_log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algebra/coefficients.h"
#include "cubical/box_limits.h"
#include "homology/packed_cell.h"

namespace {

using Scalar = Coefficients::Scalar;
// Over Z2 every coefficient is 1: the values that are not units then stand for 1.
const bool kIntegers = !(Scalar(2) == Scalar(0));

template <int dim>
PackedCell<dim> cellAt(int value) {
  int coords[dim];
  for (int i = 0; i < dim; ++i) coords[i] = (value + 7 * i) % maxCellAxis<dim>;
  return PackedCell<dim>::fromCoordinates(coords);
}

// The largest code of a box: every coordinate at its largest.
template <int dim>
PackedCell<dim> lastCell() {
  int coords[dim];
  for (int i = 0; i < dim; ++i) coords[i] = maxCellAxis<dim> - 1;
  return PackedCell<dim>::fromCoordinates(coords);
}

template <int dim>
Chain<PackedCell<dim>> chainOf(const std::vector<std::pair<PackedCell<dim>, int>>& terms) {
  Chain<PackedCell<dim>> chain;
  for (const auto& t : terms) chain.add(t.first, kIntegers ? Scalar(t.second) : Scalar(1));
  return chain;
}

template <typename Terms, typename ChainT>
void expectSameTerms(const Terms& terms, const ChainT& chain, std::size_t record) {
  ASSERT_EQ(terms.size(), chain.size()) << "record " << record;
  std::size_t k = 0;
  for (const auto& entry : terms) {
    const auto& expected = *(chain.begin() + k);
    EXPECT_EQ(entry.first, expected.first) << "record " << record << " term " << k;
    EXPECT_EQ(entry.second, expected.second) << "record " << record << " term " << k;
    EXPECT_EQ(terms[k].first, expected.first) << "record " << record << " term " << k;
    EXPECT_EQ(terms[k].second, expected.second) << "record " << record << " term " << k;
    ++k;
  }
  EXPECT_EQ(k, chain.size());
}

template <typename Terms>
void expectSameLogTerms(const Terms& terms, const Terms& expected, std::size_t record) {
  ASSERT_EQ(terms.size(), expected.size()) << "record " << record;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    EXPECT_EQ(terms[k].first, expected[k].first) << "record " << record << " term " << k;
    EXPECT_EQ(terms[k].second, expected[k].second) << "record " << record << " term " << k;
  }
}

// Terms that name cells by slot, as the factors of the left-looking reductions do.
struct SlotTerms {
  std::vector<std::pair<std::uint32_t, Scalar>> terms;
  std::size_t size() const { return terms.size(); }
  std::uint32_t slot(std::size_t k) const { return terms[k].first; }
  Scalar coef(std::size_t k) const { return terms[k].second; }
};

// Records of unit chains take a word a term and the others two, in any mix within a
// record; each reads back as written, at the largest codes of the box too, with every
// value a coefficient can take.
template <int dim>
void recordsReadBackAsWritten() {
  using Cell = PackedCell<dim>;
  using Log = AlgebraicLog<Cell>;
  struct Case {
    std::vector<std::pair<Cell, int>> boundaryA;
    std::vector<std::pair<Cell, int>> coboundaryB;
  };
  const Cell last = lastCell<dim>();
  const std::vector<Case> cases = {
      {{}, {}},
      {{{cellAt<dim>(1), 1}}, {}},
      {{}, {{cellAt<dim>(2), -1}}},
      {{{cellAt<dim>(3), 1}, {cellAt<dim>(40), -1}, {last, -1}}, {{cellAt<dim>(5), -1}, {last, 1}}},
      {{{cellAt<dim>(3), 2}, {cellAt<dim>(40), -1}}, {{cellAt<dim>(6), 1}, {cellAt<dim>(9), -1}}},
      {{{cellAt<dim>(4), -1}}, {{cellAt<dim>(6), 1}, {last, -3}}},
      {{{cellAt<dim>(8), INT_MAX}, {last, INT_MIN}}, {{cellAt<dim>(11), 1 << 30}, {cellAt<dim>(12), -(1 << 30)}}},
      {{{last, 127}}, {{last, -128}}},
  };
  Log log;
  std::vector<std::pair<Chain<Cell>, Chain<Cell>>> written;
  std::size_t words = 0;
  for (std::size_t r = 0; r < cases.size(); ++r) {
    Chain<Cell> boundaryA = chainOf<dim>(cases[r].boundaryA);
    Chain<Cell> coboundaryB = chainOf<dim>(cases[r].coboundaryB);
    const bool wideA = Log::isWide(boundaryA);
    const bool wideB = Log::isWide(coboundaryB);
    // Only the chains with a coefficient other than +1 and -1 are wide.
    EXPECT_EQ(wideA || wideB, kIntegers && r >= 4) << "record " << r;
    words += Log::wordsOf(boundaryA.size(), wideA) + Log::wordsOf(coboundaryB.size(), wideB);
    if (r % 2 == 0) {
      log.append(static_cast<int>(r % 4), cellAt<dim>(100 + static_cast<int>(r)), last, boundaryA, coboundaryB);
    } else {
      // By slot: slot s names cell s of `slots`.
      std::vector<Cell> slots;
      SlotTerms a, b;
      for (const auto& e : boundaryA) {
        a.terms.push_back({static_cast<std::uint32_t>(slots.size()), e.second});
        slots.push_back(e.first);
      }
      for (const auto& e : coboundaryB) {
        b.terms.push_back({static_cast<std::uint32_t>(slots.size()), e.second});
        slots.push_back(e.first);
      }
      const auto cellOf = [&slots](std::uint32_t s) { return slots[s]; };
      log.append(static_cast<int>(r % 4), cellAt<dim>(100 + static_cast<int>(r)), last, a, cellOf, wideA, b, cellOf,
                 wideB);
    }
    written.emplace_back(std::move(boundaryA), std::move(coboundaryB));
  }
  ASSERT_EQ(log.size(), cases.size());
  EXPECT_EQ(log.words(), words);
  for (std::size_t r = 0; r < cases.size(); ++r) {
    const auto record = log[r];
    EXPECT_EQ(record.dim, static_cast<int>(r % 4));
    EXPECT_EQ(record.a, cellAt<dim>(100 + static_cast<int>(r)));
    EXPECT_EQ(record.b, last);
    expectSameTerms(record.boundaryA, written[r].first, r);
    expectSameTerms(record.coboundaryB, written[r].second, r);
    EXPECT_EQ(log.dim(r), record.dim);
    expectSameTerms(log.boundaryA(r), written[r].first, r);
  }

  // Without the coboundaries the rest reads the same, and nothing more is appended.
  EXPECT_TRUE(log.holdsCoboundaries());
  log.releaseCoboundaries();
  EXPECT_FALSE(log.holdsCoboundaries());
  for (std::size_t r = 0; r < cases.size(); ++r) {
    const auto record = log[r];
    EXPECT_EQ(record.dim, static_cast<int>(r % 4));
    EXPECT_EQ(record.a, cellAt<dim>(100 + static_cast<int>(r)));
    expectSameTerms(record.boundaryA, written[r].first, r);
    EXPECT_TRUE(record.coboundaryB.empty()) << "record " << r;
  }
  EXPECT_THROW(log.append(1, last, last, Chain<Cell>(last), Chain<Cell>()), std::logic_error);
}

TEST(AlgebraicLog, RecordsReadBackAsWritten2d) { recordsReadBackAsWritten<2>(); }
TEST(AlgebraicLog, RecordsReadBackAsWritten3d) { recordsReadBackAsWritten<3>(); }

// Records appended side by side, after records and before one more appended one by one,
// read back as the same records appended one by one: every record's terms at the place
// its predecessors leave them, over blocks of records of the parallel loop.
template <int dim>
void recordsAppendedSideBySideReadAsAppendedOneByOne() {
  using Cell = PackedCell<dim>;
  using Log = AlgebraicLog<Cell>;
  using Record = typename Log::template SlotRecord<SlotTerms>;
  std::mt19937 random(7);
  std::vector<Cell> cells;
  for (int c = 0; c < 5000; ++c) cells.push_back(cellAt<dim>(c));
  const auto cellOf = [&cells](std::uint32_t s) { return cells[s]; };
  // Chains of 0 to 60 terms, a third of them with a coefficient that is not a unit.
  auto chainTerms = [&](bool& wide) {
    SlotTerms terms;
    const std::size_t size = random() % 61;
    const bool units = random() % 3 != 0 || !kIntegers;
    std::uint32_t slot = random() % 20;
    for (std::size_t k = 0; k < size; ++k, slot += 1 + random() % 50) {
      const int value = units ? (random() % 2 == 0 ? 1 : -1) : static_cast<int>(random() % 401) - 200;
      terms.terms.push_back({slot, Scalar(value == 0 ? 5 : value)});
    }
    wide = false;
    for (const auto& t : terms.terms) wide |= !isUnit(t.second);
    return terms;
  };
  std::vector<Record> records;
  for (int r = 0; r < 3000; ++r) {
    Record record{1 + r % 3, cellOf(random() % 5000), cellOf(random() % 5000), {}, false, {}, false};
    record.boundaryA = chainTerms(record.wideA);
    record.coboundaryB = chainTerms(record.wideB);
    records.push_back(std::move(record));
  }
  const Chain<Cell> first = chainOf<dim>({{cellAt<dim>(3), 2}, {cellAt<dim>(9), -1}});
  const Chain<Cell> after = chainOf<dim>({{cellAt<dim>(4), 1}});

  Log oneByOne;
  Log sideBySide;
  for (Log* log : {&oneByOne, &sideBySide}) log->append(1, cellAt<dim>(1), cellAt<dim>(2), first, Chain<Cell>());
  for (const Record& r : records)
    oneByOne.append(r.dim, r.a, r.b, r.boundaryA, cellOf, r.wideA, r.coboundaryB, cellOf, r.wideB);
  sideBySide.appendInParallel(
      records.size(), [&records](std::size_t k) { return records[k]; }, cellOf, cellOf);
  for (Log* log : {&oneByOne, &sideBySide}) log->append(2, cellAt<dim>(5), cellAt<dim>(6), after, after);

  ASSERT_EQ(sideBySide.size(), oneByOne.size());
  EXPECT_EQ(sideBySide.boundaryWords(), oneByOne.boundaryWords());
  EXPECT_EQ(sideBySide.coboundaryWords(), oneByOne.coboundaryWords());
  for (std::size_t r = 0; r < oneByOne.size(); ++r) {
    const auto expected = oneByOne[r];
    const auto record = sideBySide[r];
    EXPECT_EQ(record.dim, expected.dim) << "record " << r;
    EXPECT_EQ(record.a, expected.a) << "record " << r;
    EXPECT_EQ(record.b, expected.b) << "record " << r;
    expectSameLogTerms(record.boundaryA, expected.boundaryA, r);
    expectSameLogTerms(record.coboundaryB, expected.coboundaryB, r);
  }
}

TEST(AlgebraicLog, RecordsAppendedSideBySideReadAsAppendedOneByOne2d) {
  recordsAppendedSideBySideReadAsAppendedOneByOne<2>();
}
TEST(AlgebraicLog, RecordsAppendedSideBySideReadAsAppendedOneByOne3d) {
  recordsAppendedSideBySideReadAsAppendedOneByOne<3>();
}

// A chain said to be of units that is not fails, rather than losing its coefficient.
TEST(AlgebraicLog, ANonUnitInAChainOfOneWordATermThrows) {
  if (!kIntegers) GTEST_SKIP() << "every coefficient is a unit";
  using Cell = PackedCell<2>;
  AlgebraicLog<Cell> log;
  const Chain<Cell> boundaryA = chainOf<2>({{cellAt<2>(1), 1}, {cellAt<2>(2), 2}});
  EXPECT_THROW(log.append(1, cellAt<2>(3), cellAt<2>(1), boundaryA, false, Chain<Cell>(), false), std::logic_error);
  // Side by side too: the failure of a record in a loop's block reaches the caller.
  SlotTerms terms;
  for (std::uint32_t k = 0; k < 8; ++k) terms.terms.push_back({k, Scalar(k == 5 ? 2 : 1)});
  const std::vector<Cell> cells(8, cellAt<2>(4));
  using Record = AlgebraicLog<Cell>::SlotRecord<SlotTerms>;
  const auto record = [&](std::size_t k) { return Record{1, cells[0], cells[1], terms, k != 450, SlotTerms(), false}; };
  const auto cellOf = [&cells](std::uint32_t s) { return cells[s]; };
  EXPECT_THROW(log.appendInParallel(600, record, cellOf, cellOf), std::logic_error);
}

}  // namespace
