/*
 * Tests the cell set made from closures of cubes: its collar, its copies, its face and coface
 * queries, and the coreduction with its log. Cells use doubled coordinates, where an even
 * coordinate is a point and an odd one an open interval along that axis, and the collar moves each
 * cell by 2 on both or all three axes. The helpers turn cells and either record form into plain
 * coordinates, so one table of expected values serves both variants. A coreduction case builds a
 * grid, turns it into cells, adds the collar, reduces, and only then reads the log and the
 * remaining cells.
 */
#include "homology/cub_cell_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include "tests/homology/cube_sets.h"

namespace {

using Coords2 = std::array<int, 2>;
using Record2 = std::pair<Coords2, Coords2>;

Coords2 coordsOf(PackedCell<2> cell) { return {cell.coordinate(0), cell.coordinate(1)}; }

// A record as a pair of cell coordinates, whichever form the variant keeps.
[[maybe_unused]] Record2 recordOf(const CubCellSet<2>& set, const Z2ReductionPair& r) {
  return {coordsOf(set.cellOfBit(r.a)), coordsOf(set.cellOfBit(r.b))};
}
// Packed cells carry their own coordinates, so the set goes unused here; the parameter keeps the
// call in logOf the same for both forms.
[[maybe_unused]] Record2 recordOf(const CubCellSet<2>&, const IntegerReductionPair<2>& r) { return {coordsOf(r.a), coordsOf(r.b)}; }

// Bit indices are resolved against the set's present geometry, so the log has to be read before
// anything changes the row width.
std::vector<Record2> logOf(const CubCellSet<2>& set) {
  std::vector<Record2> records;
  for (const auto& r : set.m_reductionPairs) records.push_back(recordOf(set, r));
  return records;
}

// Bit indices and dimensions (Z2 form) or packed codes (integer form) of a record.
[[maybe_unused]] std::vector<unsigned> rawFields(const Z2ReductionPair& r) {
  return {unsigned(r.a), unsigned(r.b), unsigned(r.dimA), unsigned(r.dimB)};
}
[[maybe_unused]] std::vector<unsigned> rawFields(const IntegerReductionPair<2>& r) { return {r.a.code, r.b.code}; }

std::vector<Coords2> cellsOf(const CubCellSet<2>& set) {
  std::vector<Coords2> cells;
  set.forEachCell([&](const CubCellSet<2>::Position& p) { cells.push_back({p.coord[0], p.coord[1]}); });
  return cells;
}

CRef<CubCellSet<2>> collaredCells(const Cube<2>& sizes, const std::vector<Cube<2>>& cubes) {
  CRef<CubCellSet<2>> set = cellSetOf(gridOf<2>(sizes, cubes));
  set().addEmptyCollar();
  return set;
}

TEST(CubCellSet, ClosureOfOneSquareAndItsCollar) {
  CRef<CubCellSet<2>> set = cellSetOf(gridOf<2>({1, 1}, {{0, 0}}));
  EXPECT_EQ(set().axisSize(0), 3);
  EXPECT_EQ(set().axisSize(1), 3);
  EXPECT_EQ(set().cardinality(), 9);
  set().addEmptyCollar();
  // Two empty layers on either side turn 3 cells per axis into 3 + 4 = 7.
  EXPECT_EQ(set().axisSize(0), 7);
  EXPECT_EQ(set().axisSize(1), 7);
  std::vector<Coords2> expected;
  // Cells 0..2 now lie at 2..4. The loop over x is the inner one because forEachCell is expected
  // to run fastest along axis 0.
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x) expected.push_back({x, y});
  EXPECT_EQ(cellsOf(set()), expected);
}

TEST(CubCellSet, ClosureOfTouchingCubesIsTheUnionOfClosures) {
  // Two cubes sharing a corner share one vertex: 9 + 9 - 1 cells.
  CRef<CubCellSet<2>> set = cellSetOf(gridOf<2>({2, 2}, {{0, 0}, {1, 1}}));
  EXPECT_EQ(set().cardinality(), 17);
  // Each cube has 3 * 3 * 3 = 27 cells, and the shared square with its border has 3 * 3 = 9.
  CRef<CubCellSet<3>> solid = cellSetOf(gridOf<3>({2, 1, 1}, {{0, 0, 0}, {1, 0, 0}}));
  EXPECT_EQ(solid().cardinality(), 27 + 27 - 9);
}

// Every cell moves by 2 on every axis, also across word ends (cells at bits 30 and 31
// carry into the next word) and in rows of several words.
template <int dim>
void expectCollarShiftsRandomCells(const std::array<int, dim>& sizes, unsigned seed) {
  // These sizes count cells, not cubes: the last check expects sizes + 4, where a grid of cubes
  // would give 2 * sizes + 5.
  CubCellSet<dim> set(EuclBitSetT<BitmapT, dim>(sizes.data(), true), false);
  std::mt19937 random(seed);
  std::vector<std::array<int, dim>> expected;
  std::array<int, dim> c{};
  while (true) {
    if (random() % 3 == 0) {
      set.setBitAt(set.bitIndex(c.data()));
      std::array<int, dim> moved = c;
      for (int& x : moved) x += 2;
      expected.push_back(moved);
    }
    // Steps c like an odometer with axis 0 fastest. Once the last axis wraps, i reaches dim and
    // the walk ends.
    int i = 0;
    while (i < dim && ++c[i] == sizes[i]) c[i++] = 0;
    if (i == dim) break;
  }
  set.addEmptyCollar();
  std::vector<std::array<int, dim>> cells;
  set.forEachCell([&](const typename CubCellSet<dim>::Position& p) {
    std::array<int, dim> x;
    for (int k = 0; k < dim; ++k) x[k] = p.coord[k];
    cells.push_back(x);
  });
  // Comparing from the last coordinate down to the first gives the order with axis 0 fastest,
  // which forEachCell has to reproduce.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
  });
  EXPECT_EQ(cells, expected);
  for (int k = 0; k < dim; ++k) EXPECT_EQ(set.axisSize(k), sizes[static_cast<std::size_t>(k)] + 4);
}

TEST(CubCellSet, CollarShiftsEveryCellAcrossWordEnds) {
  // With 32-bit words, widths 62, 64 and 95 grow to 66, 68 and 99 and need one more word per row,
  // while 33 grows to 37 and stays within two. Both a changed and an unchanged row stride are
  // covered.
  expectCollarShiftsRandomCells<2>({62, 5}, 1);
  expectCollarShiftsRandomCells<2>({64, 3}, 2);
  expectCollarShiftsRandomCells<2>({95, 4}, 3);
  expectCollarShiftsRandomCells<3>({33, 4, 3}, 4);
  expectCollarShiftsRandomCells<3>({64, 3, 5}, 5);
}

TEST(CubCellSet, CollarOfAWidthNotAMultipleOf32) {
  const int sizes[2] = {31, 3};
  CubCellSet<2> set(EuclBitSetT<BitmapT, 2>(sizes, true), false);
  // The last cell of a 31-wide row moves from 30 to 32, which is bit 0 of a second word that the
  // row did not have before.
  set.setBitAt(set.bitIndex(std::array<int, 2>{30, 1}.data()));
  // A blank record shows that adding the collar keeps the log's length.
  set.m_reductionPairs.resize(1);
  set.addEmptyCollar();
  EXPECT_EQ(set.axisSize(0), 35);
  EXPECT_EQ(set.getPaddedBitWidth()[0], 64);
  EXPECT_EQ(set.axisSize(1), 7);
  EXPECT_EQ(cellsOf(set), (std::vector<Coords2>{{32, 3}}));
  EXPECT_EQ(set.m_reductionPairs.size(), 1u);
}

TEST(CubCellSet, ClearCopyKeepsTheGeometry) {
  CRef<CubCellSet<2>> set = collaredCells({2, 3}, {{0, 0}, {1, 2}});
  CubCellSet<2> copy(set(), true);
  EXPECT_EQ(copy.axisSize(0), set().axisSize(0));
  EXPECT_EQ(copy.axisSize(1), set().axisSize(1));
  EXPECT_EQ(copy.cardinality(), 0);
  CubCellSet<2> full(set(), false);
  EXPECT_EQ(cellsOf(full), cellsOf(set()));
}

TEST(CubCellSet, UniqueFaceAndCofaceOrder) {
  // Closure of one square, no collar: cells (0..2, 0..2) in a 3 x 3 box.
  CRef<CubCellSet<2>> set = cellSetOf(gridOf<2>({1, 1}, {{0, 0}}));
  const CubCellSet<2>& s = set();
  auto at = [&](int x, int y) { return s.positionOf(PackedCell<2>::fromCoordinates(std::array<int, 2>{x, y}.data())); };
  auto coords = [](const std::vector<CubCellSet<2>::Position>& ps) {
    std::vector<Coords2> out;
    for (const auto& p : ps) out.push_back({p.coord[0], p.coord[1]});
    return out;
  };
  CubCellSet<2>::Position face = at(0, 0);
  EXPECT_TRUE(s.isVertex(at(0, 0)));
  EXPECT_FALSE(s.isVertex(at(1, 0)));
  // A vertex has no faces at all, so there is no unique one to report.
  EXPECT_FALSE(s.uniqueFace(at(0, 0), face));
  EXPECT_FALSE(s.uniqueFace(at(1, 0), face));  // both vertices present

  std::vector<CubCellSet<2>::Position> cofaces;
  // With no collar, the neighbours below (0, 0) would have coordinate -1 and must be left out. The
  // comparison also fixes the order: axis 0 comes before axis 1.
  s.pushCofaces(at(0, 0), cofaces);
  EXPECT_EQ(coords(cofaces), (std::vector<Coords2>{{1, 0}, {0, 1}}));
  cofaces.clear();
  s.pushCofaces(at(2, 2), cofaces);  // last coordinate of axis 1: only below
  EXPECT_EQ(coords(cofaces), (std::vector<Coords2>{{1, 2}, {2, 1}}));
  cofaces.clear();
  s.pushCofaces(at(1, 0), cofaces);  // an edge: cofaces along its even axis only
  EXPECT_EQ(coords(cofaces), (std::vector<Coords2>{{1, 1}}));

  // Works on a full copy so that s keeps its closure. With vertex (2, 0) gone, edge (1, 0) has
  // only (0, 0) left.
  CubCellSet<2> edgeOnly(s, false);
  edgeOnly.clearBitAt(at(2, 0).bit);
  ASSERT_TRUE(edgeOnly.uniqueFace(at(1, 0), face));
  EXPECT_EQ((Coords2{face.coord[0], face.coord[1]}), (Coords2{0, 0}));
  EXPECT_EQ(face.bit, at(0, 0).bit);
}

// One input with its expected results. Cubes are given in grid coordinates, but log and remaining
// hold cells after the collar, so cube (0, 0) begins at cell (2, 2).
struct CoreductionCase {
  const char* name;
  Cube<2> sizes;
  std::vector<Cube<2>> cubes;
  int starts;
  std::vector<Record2> log;        // empty: only the count is checked
  // Counts one record per start vertex and one per removed pair. The ring has 48 cells: 22 pairs
  // take away 44, which leaves 4, and the start makes 23 records.
  std::size_t logSize;
  std::vector<Coords2> remaining;
};

class Coreduction : public ::testing::TestWithParam<CoreductionCase> {};

TEST_P(Coreduction, LogAndRemainingCells) {
  const CoreductionCase& c = GetParam();
  CRef<CubCellSet<2>> set = collaredCells(c.sizes, c.cubes);
  EXPECT_EQ(set().coReduceCompactSet(), c.starts);
  const std::vector<Record2> log = logOf(set());
  EXPECT_EQ(log.size(), c.logSize);
  if (!c.log.empty()) {
    EXPECT_EQ(log, c.log);
  }
  EXPECT_EQ(cellsOf(set()), c.remaining);
}

// A start is logged as a cell paired with itself, a later record as a cell and its last remaining
// face. In Square, start (2, 2) stays in the result but no longer counts as a face, so edge (3, 2)
// goes with (4, 2). At the end square (3, 3) has only edge (3, 4) left.
INSTANTIATE_TEST_SUITE_P(
    Examples, Coreduction,
    ::testing::Values(
        CoreductionCase{"Empty", {2, 2}, {}, 0, {}, 0, {}},
        CoreductionCase{"Square", {1, 1}, {{0, 0}}, 1,
                        {{{2, 2}, {2, 2}}, {{3, 2}, {4, 2}}, {{2, 3}, {2, 4}}, {{4, 3}, {4, 4}}, {{3, 3}, {3, 4}}},
                        5, {{2, 2}}},
        CoreductionCase{"TwoSquares", {2, 1}, {{0, 0}, {1, 0}}, 1,
                        {{{2, 2}, {2, 2}}, {{3, 2}, {4, 2}}, {{2, 3}, {2, 4}}, {{5, 2}, {6, 2}},
                         {{4, 3}, {4, 4}}, {{6, 3}, {6, 4}}, {{3, 3}, {3, 4}}, {{5, 3}, {5, 4}}},
                        8, {{2, 2}}},
        CoreductionCase{"Ring", {3, 3}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, 1, {},
                        23, {{2, 2}, {5, 6}, {5, 7}, {5, 8}}},
        CoreductionCase{"SeparateCubes", {3, 3}, {{0, 0}, {2, 2}}, 2, {}, 10, {{2, 2}, {6, 6}}}),
    [](const ::testing::TestParamInfo<CoreductionCase>& info) { return info.param.name; });

TEST(Coreduction, RecordFormOfTheVariant) {
  CRef<CubCellSet<2>> set = collaredCells({1, 1}, {{0, 0}});
  set().coReduceCompactSet();
  ASSERT_EQ(set().m_reductionPairs.size(), 5u);
  // Record 0 is the start vertex (2, 2); record 1 is edge (3, 2) with vertex (4, 2), hence
  // dimensions 1 and 0 in the Z2 form.
  const std::vector<unsigned> start = rawFields(set().m_reductionPairs[0]);
  const std::vector<unsigned> pair = rawFields(set().m_reductionPairs[1]);
  if (Coefficients::z2Log) {
    // Bit index 32 y + x: one word per row.
    EXPECT_EQ(start, (std::vector<unsigned>{66, 66, 0, 0}));
    EXPECT_EQ(pair, (std::vector<unsigned>{67, 68, 1, 0}));
  } else {
    // Axis 1 sits 16 bits above axis 0, so cell (3, 2) has the code 2 * 65536 + 3.
    EXPECT_EQ(start, (std::vector<unsigned>{(2u << 16) | 2u, (2u << 16) | 2u}));
    EXPECT_EQ(pair, (std::vector<unsigned>{(2u << 16) | 3u, (2u << 16) | 4u}));
  }
}

TEST(Coreduction, ThreeDimensionalRecordsRemoveTwoCellsEach) {
  // Cube (1, 1, 1) meets the others only along edges and at a corner, which still makes one
  // component and so one start.
  CRef<CubCellSet<3>> set = cellSetOf(gridOf<3>({2, 2, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}));
  set().addEmptyCollar();
  const std::int64_t cells = set().cardinality();
  EXPECT_EQ(set().coReduceCompactSet(), 1);
  // Every removal takes two cells; the start vertex stays.
  EXPECT_EQ(static_cast<std::int64_t>(2 * (set().m_reductionPairs.size() - 1) + set().cardinality()), cells);
  EXPECT_LT(set().cardinality(), 10);
}

}  // namespace
