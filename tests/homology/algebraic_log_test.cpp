#include "homology/algebraic_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algebra/coefficients.h"
#include "cubical/box_limits.h"
#include "homology/log_bytes.h"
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
  EXPECT_EQ(terms.empty(), chain.size() == 0) << "record " << record;
  std::size_t k = 0;
  for (const auto& entry : terms) {
    ASSERT_LT(k, chain.size()) << "record " << record;
    const auto& expected = *(chain.begin() + k);
    EXPECT_EQ(entry.first, expected.first) << "record " << record << " term " << k;
    EXPECT_EQ(entry.second, expected.second) << "record " << record << " term " << k;
    ++k;
  }
  EXPECT_EQ(k, chain.size());
  EXPECT_LE(terms.bytesBegin(), terms.bytesEnd()) << "record " << record;
}

template <typename Terms>
std::vector<typename Terms::Entry> entriesOf(const Terms& terms) {
  return std::vector<typename Terms::Entry>(terms.begin(), terms.end());
}

// Terms that name cells by slot, as the factors of the left-looking reductions do.
struct SlotTerms {
  struct Term {
    std::uint32_t slot;
    Scalar coef;
  };
  // Reads the terms in order, as the log does.
  struct Reader {
    const Term* at;
    Term next() { return *at++; }
  };
  std::vector<Term> terms;
  std::size_t size() const { return terms.size(); }
  Reader reader() const { return Reader{terms.data()}; }
};

// Records read back as written, appended from chains or from terms by slot, at the largest
// codes of the box too, with every value a coefficient can take and empty chains.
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
  for (std::size_t r = 0; r < cases.size(); ++r) {
    Chain<Cell> boundaryA = chainOf<dim>(cases[r].boundaryA);
    Chain<Cell> coboundaryB = chainOf<dim>(cases[r].coboundaryB);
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
      const auto record = Log::source(static_cast<int>(r % 4), cellAt<dim>(100 + static_cast<int>(r)), last,
                                      Log::bySlot(a, cellOf), Log::bySlot(b, cellOf));
      log.append(1, [&record](std::size_t) { return record; });
    }
    written.emplace_back(std::move(boundaryA), std::move(coboundaryB));
  }
  ASSERT_EQ(log.size(), cases.size());
  EXPECT_EQ(log.bytes(), log.boundaryBytes() + log.coboundaryBytes());
  for (std::size_t r = 0; r < cases.size(); ++r) {
    const auto record = log[r];
    EXPECT_EQ(record.dim, static_cast<int>(r % 4));
    EXPECT_EQ(record.a, cellAt<dim>(100 + static_cast<int>(r)));
    EXPECT_EQ(record.b, last);
    expectSameTerms(record.boundaryA, written[r].first, r);
    expectSameTerms(record.coboundaryB, written[r].second, r);
    EXPECT_EQ(log.dim(r), record.dim);
    expectSameTerms(log.boundaryA(r), written[r].first, r);
    // Chains appended as chains take words, of units where they can; by slot, the code.
    const bool wideA = kIntegers && (r == 4 || r == 6 || r == 7);
    const bool wideB = kIntegers && (r == 5 || r == 6 || r == 7);
    EXPECT_EQ(record.boundaryA.form(), r % 2 == 1 ? LogForm::coded : wideA ? LogForm::wide : LogForm::units) << r;
    EXPECT_EQ(record.coboundaryB.form(), r % 2 == 1 ? LogForm::coded : wideB ? LogForm::wide : LogForm::units) << r;
  }

  // Without the coboundaries the rest reads the same, and nothing more is appended.
  EXPECT_TRUE(log.holdsCoboundaries());
  log.releaseCoboundaries();
  EXPECT_FALSE(log.holdsCoboundaries());
  EXPECT_EQ(log.coboundaryBytes(), 0u);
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

// Records appended side by side, in batches of several blocks of the parallel loop, read
// back as the same records appended one by one, with the same bytes: short and long chains
// (beyond the first chunks of the log's streams, and one beyond a whole chunk), a third of
// them with coefficients that are not units.
template <int dim>
void recordsAppendedInBatchesReadAsAppendedOneByOne() {
  using Cell = PackedCell<dim>;
  using Log = AlgebraicLog<Cell>;
  std::mt19937 random(7);
  std::vector<Cell> cells;
  for (int c = 0; c < 5000; ++c) cells.push_back(cellAt<dim>(c));
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  const auto cellOf = [&cells](std::uint32_t s) { return cells[s]; };
  auto chainTerms = [&](std::size_t size) {
    SlotTerms terms;
    const bool units = random() % 3 != 0 || !kIntegers;
    std::uint32_t slot = random() % 20;
    for (std::size_t k = 0; k < size && slot < cells.size(); ++k, slot += 1 + random() % 50) {
      const int value = units ? (random() % 2 == 0 ? 1 : -1) : static_cast<int>(random() % 401) - 200;
      terms.terms.push_back({slot, Scalar(value == 0 ? 5 : value)});
    }
    return terms;
  };
  struct Pair {
    int d;
    Cell a;
    Cell b;
    SlotTerms boundaryA;
    SlotTerms coboundaryB;
  };
  std::vector<Pair> pairs;
  for (int r = 0; r < 3000; ++r)
    pairs.push_back({1 + r % 3, cellOf(random() % cells.size()), cellOf(random() % cells.size()),
                     chainTerms(random() % 61), chainTerms(random() % 61)});
  // A chain of every cell, dense: more bytes than the log's first chunks hold.
  SlotTerms every;
  for (std::uint32_t s = 0; s < cells.size(); ++s) every.terms.push_back({s, Scalar(s % 7 == 0 && kIntegers ? 3 : 1)});
  for (int r = 0; r < 40; ++r) pairs.insert(pairs.begin() + 1000 + 20 * r, Pair{2, cells[1], cells[2], every, every});
  const auto sourceOf = [&](const Pair& p) {
    return Log::source(p.d, p.a, p.b, Log::bySlot(p.boundaryA, cellOf), Log::bySlot(p.coboundaryB, cellOf));
  };
  const Chain<Cell> first = chainOf<dim>({{cellAt<dim>(3), 2}, {cellAt<dim>(9), -1}});
  const Chain<Cell> after = chainOf<dim>({{cellAt<dim>(4), 1}});

  Log oneByOne;
  Log inBatches;
  for (Log* log : {&oneByOne, &inBatches}) log->append(1, cellAt<dim>(1), cellAt<dim>(2), first, Chain<Cell>());
  for (const Pair& p : pairs) {
    const auto one = sourceOf(p);
    oneByOne.append(1, [&one](std::size_t) { return one; });
  }
  for (std::size_t from = 0; from < pairs.size();) {
    const std::size_t count = std::min(pairs.size() - from, std::size_t{700} + from % 5);
    inBatches.append(count, [&](std::size_t k) { return sourceOf(pairs[from + k]); });
    from += count;
  }
  for (Log* log : {&oneByOne, &inBatches}) log->append(2, cellAt<dim>(5), cellAt<dim>(6), after, after);

  ASSERT_EQ(inBatches.size(), pairs.size() + 2);
  ASSERT_EQ(oneByOne.size(), inBatches.size());
  EXPECT_EQ(inBatches.boundaryBytes(), oneByOne.boundaryBytes());
  EXPECT_EQ(inBatches.coboundaryBytes(), oneByOne.coboundaryBytes());
  EXPECT_GT(inBatches.bytes(), 2 * LogBytes::firstChunkBytes);
  for (std::size_t r = 0; r < oneByOne.size(); ++r) {
    const auto expected = oneByOne[r];
    const auto record = inBatches[r];
    EXPECT_EQ(record.dim, expected.dim) << "record " << r;
    EXPECT_EQ(record.a, expected.a) << "record " << r;
    EXPECT_EQ(record.b, expected.b) << "record " << r;
    EXPECT_EQ(entriesOf(record.boundaryA), entriesOf(expected.boundaryA)) << "record " << r;
    EXPECT_EQ(entriesOf(record.coboundaryB), entriesOf(expected.coboundaryB)) << "record " << r;
    if (r == 0 || r + 1 == oneByOne.size()) continue;
    const Pair& p = pairs[r - 1];
    ASSERT_EQ(record.boundaryA.size(), p.boundaryA.size()) << "record " << r;
    std::size_t k = 0;
    for (const auto& entry : record.boundaryA) {
      EXPECT_EQ(entry.first, cellOf(p.boundaryA.terms[k].slot)) << "record " << r << " term " << k;
      EXPECT_EQ(entry.second, p.boundaryA.terms[k].coef) << "record " << r << " term " << k;
      ++k;
    }
  }
}

TEST(AlgebraicLog, RecordsAppendedInBatchesReadAsAppendedOneByOne2d) {
  recordsAppendedInBatchesReadAsAppendedOneByOne<2>();
}
TEST(AlgebraicLog, RecordsAppendedInBatchesReadAsAppendedOneByOne3d) {
  recordsAppendedInBatchesReadAsAppendedOneByOne<3>();
}

// Chains follow each other in a chunk until one does not fit with the readers' slack; the
// chunks double, a chain beyond a whole chunk takes one of its own, and placed chains never
// move. Where a chain ends is where the next one starts in its chunk, else its chunk's end.
TEST(LogBytes, ChainsStayWhereTheyArePlacedInChunksThatGrow) {
  LogBytes bytes;
  const std::uint64_t first = bytes.place(100);
  std::uint8_t* const firstAt = bytes.at(first);
  std::memset(firstAt, 0x5a, 100);
  const std::uint64_t second = bytes.place(LogBytes::firstChunkBytes - 100 - chain_code::slack);
  EXPECT_EQ(bytes.at(second), firstAt + 100);
  EXPECT_EQ(bytes.endOf(first, true, second), bytes.at(second));
  // No room for one byte more with its slack: another chunk, where the first one ends.
  const std::uint64_t third = bytes.place(1);
  EXPECT_EQ(bytes.endOf(second, true, third), firstAt + LogBytes::firstChunkBytes - chain_code::slack);
  // Twice as large: room for more than the first chunk held, in one run.
  const std::uint64_t fourth = bytes.place(LogBytes::firstChunkBytes);
  EXPECT_EQ(bytes.at(fourth), bytes.at(third) + 1);
  const std::uint64_t huge = bytes.place(LogBytes::chunkBytes + 1);
  const std::uint64_t next = bytes.place(10);
  EXPECT_EQ(bytes.endOf(fourth, true, huge), bytes.at(fourth) + LogBytes::firstChunkBytes);
  EXPECT_EQ(bytes.endOf(huge, true, next), bytes.at(huge) + LogBytes::chunkBytes + 1);
  EXPECT_EQ(bytes.endOf(next, false, 0), bytes.at(next) + 10);
  std::memset(bytes.at(huge), 1, LogBytes::chunkBytes + 1 + chain_code::slack);
  EXPECT_EQ(bytes.at(first), firstAt);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(firstAt[k], 0x5a);
  EXPECT_EQ(bytes.bytes(),
            LogBytes::firstChunkBytes - chain_code::slack + 1 + LogBytes::firstChunkBytes + LogBytes::chunkBytes + 1 + 10);

  LogBytes moved = std::move(bytes);
  EXPECT_EQ(moved.at(first), firstAt);
  EXPECT_EQ(bytes.bytes(), 0u);
  moved.clear();
  EXPECT_EQ(moved.bytes(), 0u);
}

}  // namespace
