#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cubical/box_limits.h"
#include "homology/chain_store.h"
#include "homology/packed_cell.h"
#include "homology/packed_column_matrix.h"
#include "run/parallel.h"
#include "tests/homology/stored_chains.h"

namespace {

using quorl::vectalg::Z2Scalar;

template <typename Cell, typename S>
Chain<Cell, S> chainOf(const std::vector<std::pair<std::uint32_t, S>>& terms) {
  std::vector<ChainEntry<Cell, S>> entries;
  for (const auto& term : terms) entries.emplace_back(Cell(term.first), term.second);
  return Chain<Cell, S>::fromUnsorted(entries);
}

// Every way of reading a store gives the chains packed: decoded whole, entry by entry in
// order, and the entry counts; packing in any order from several threads gives the same
// bytes as packing in order.
template <typename Cell, typename S>
void expectRoundTrip(const std::vector<Chain<Cell, S>>& chains) {
  const ChainStore<Cell, S> store(chains);
  ASSERT_EQ(store.size(), chains.size());
  EXPECT_EQ(store.empty(), chains.empty());
  EXPECT_EQ(chainsOf(store), chains);
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const auto entries = store[c];
    EXPECT_EQ(entries.size(), chains[c].size()) << "chain " << c;
    EXPECT_EQ(entries.empty(), chains[c].empty()) << "chain " << c;
    using Entries = std::vector<ChainEntry<Cell, S>>;
    const Entries read(entries.begin(), entries.end());
    EXPECT_EQ(read, Entries(chains[c].begin(), chains[c].end())) << "chain " << c;
    Chain<Cell, S> reused = chains.empty() ? Chain<Cell, S>() : chains.front();
    store.decode(c, reused);
    EXPECT_EQ(reused, chains[c]) << "chain " << c << " decoded over another";
  }
  typename ChainStore<Cell, S>::Builder builder(chains.size());
  parallelFor(chains.size(), [&](std::size_t i) {
    const std::size_t c = chains.size() - 1 - i;
    builder.pack(c, chains[c]);
  });
  EXPECT_TRUE(builder.finish() == store);
}

// More values than one word of length codes holds, at gaps of every length, the
// coefficients repeated from the given ones.
template <typename Cell, typename S>
Chain<Cell, S> longChain(const std::vector<S>& coefficients) {
  std::vector<std::pair<std::uint32_t, S>> terms;
  for (std::uint32_t k = 0; k < 300; ++k) terms.push_back({k * k * k * 13 + k, coefficients[k % coefficients.size()]});
  return chainOf<Cell, S>(terms);
}

template <typename Cell>
std::vector<Chain<Cell, int>> integerTable() {
  using C = Chain<Cell, int>;
  const std::uint32_t top = ~std::uint32_t{0};
  return {
      C(),
      chainOf<Cell, int>({{0, 1}}),
      chainOf<Cell, int>({{0, -1}}),
      chainOf<Cell, int>({{top, 1}}),
      C(),
      // Gaps from none to the whole code range, and across the varints' byte lengths.
      chainOf<Cell, int>({{0, -1}, {top, 1}}),
      chainOf<Cell, int>({{1, 1}, {2, -1}, {44, 1}, {45, 2}, {45 + 5461, -1}, {45 + 5462, 1}, {1u << 31, -1}}),
      // Coefficients other than units, at the zigzag's and the varints' edges.
      chainOf<Cell, int>({{3, 2}, {4, -2}, {5, 63}, {6, -64}, {7, 64}, {8, -65}, {9, 1 << 20}, {10, -(1 << 20)}}),
      chainOf<Cell, int>({{7, INT_MAX}, {8, INT_MIN}, {9, INT_MIN + 1}, {10, INT_MAX - 1}, {top, INT_MIN}}),
      chainOf<Cell, int>({{100, 3}, {101, 1}, {102, -7}, {103, -1}, {104, 1}}),
      longChain<Cell, int>({1, -1, 1, 1, -1, 6, -1, 1, INT_MIN, 1, -1, -1, 1, 1000, 1, -1, -1}),
  };
}

TEST(ChainStore, IntegerTablesRoundTrip) {
  expectRoundTrip(integerTable<PackedCell<2>>());
  expectRoundTrip(integerTable<PackedCell<3>>());
  expectRoundTrip(std::vector<Chain<PackedCell<2>, int>>());
  expectRoundTrip(std::vector<Chain<PackedCell<3>, int>>(3));
}

TEST(ChainStore, Z2TablesRoundTrip) {
  using C = Chain<PackedCell<2>, Z2Scalar>;
  const std::uint32_t top = ~std::uint32_t{0};
  expectRoundTrip(std::vector<C>{
      C(),
      chainOf<PackedCell<2>, Z2Scalar>({{0, 1}}),
      chainOf<PackedCell<2>, Z2Scalar>({{0, 1}, {1, 1}, {127, 1}, {128, 1}, {1u << 20, 1}, {top, 1}}),
      chainOf<PackedCell<2>, Z2Scalar>({{top, 1}}),
      longChain<PackedCell<2>, Z2Scalar>({1}),
  });
  expectRoundTrip(std::vector<C>());
}

// Columns of a matrix (rows in the place of cells) are coded apart: the same tables read
// back, first rows and steps across the whole range included (a step of 2^32 to the last
// row), and a column with many gaps of every length beside a short one, in segments.
TEST(ChainStore, ColumnsOfRowsRoundTrip) {
  expectRoundTrip(integerTable<RowCode>());
  expectRoundTrip(std::vector<Chain<RowCode, int>>(2));
  using Z2Column = Chain<RowCode, Z2Scalar>;
  const std::uint32_t top = ~std::uint32_t{0};
  expectRoundTrip(std::vector<Z2Column>{
      Z2Column(),
      chainOf<RowCode, Z2Scalar>({{top, 1}}),
      chainOf<RowCode, Z2Scalar>({{0, 1}, {1, 1}, {127, 1}, {128, 1}, {1u << 20, 1}, {top, 1}}),
      longChain<RowCode, Z2Scalar>({1}),
      chainOf<RowCode, Z2Scalar>({{5, 1}}),
  });
  std::vector<Chain<RowCode, int>> columns;
  for (int c = 0; c < 40; ++c) {
    columns.push_back(longChain<RowCode, int>({1, -1, 7, INT_MIN, -30, 2, INT_MAX, 1, -1}));
    columns.push_back(chainOf<RowCode, int>({{static_cast<std::uint32_t>(c), c % 2 == 0 ? 1 : -3}}));
  }
  expectRoundTrip(columns);
}

// A step or a magnitude of n bits takes 2n - 1 bits, a sign one, after the count of entries:
// neighbouring rows with unit values take three bits an entry, over Z2 one.
TEST(ChainStore, NeighbouringRowsWithUnitValuesTakeThreeBitsAnEntry) {
  std::vector<std::pair<std::uint32_t, int>> units;
  for (std::uint32_t k = 0; k < 100; ++k) units.push_back({k, k % 2 == 0 ? 1 : -1});
  const ChainStore<RowCode, int> store(std::vector<Chain<RowCode, int>>{chainOf<RowCode, int>(units)});
  EXPECT_EQ(store.packedBytes(), 1u + (100u * 3 + 7) / 8);
  std::vector<std::pair<std::uint32_t, Z2Scalar>> bits;
  for (std::uint32_t k = 0; k < 100; ++k) bits.push_back({k, 1});
  const ChainStore<RowCode, Z2Scalar> z2(std::vector<Chain<RowCode, Z2Scalar>>{chainOf<RowCode, Z2Scalar>(bits)});
  EXPECT_EQ(z2.packedBytes(), 1u + (100u + 7) / 8);
  // Rows 3, 7, 11, ... (steps of 4: 5 bits) with values -5 (1 + 5 bits).
  std::vector<std::pair<std::uint32_t, int>> fives;
  for (std::uint32_t k = 0; k < 8; ++k) fives.push_back({3 + 4 * k, -5});
  const ChainStore<RowCode, int> spread(std::vector<Chain<RowCode, int>>{chainOf<RowCode, int>(fives)});
  EXPECT_EQ(spread.packedBytes(), 1u + 8u * 11 / 8);
}

// The cells of the far corner cube of the largest box's collared closure (coordinates
// 2 n + 2 .. 2 n + 4, the largest codes), with unit and other coefficients.
template <int dim, typename S>
Chain<PackedCell<dim>, S> farCornerCells() {
  const int far = maxCellAxis<dim> - 1;
  std::vector<ChainEntry<PackedCell<dim>, S>> entries;
  int cells = 1;
  for (int i = 0; i < dim; ++i) cells *= 3;
  for (int k = 0; k < cells; ++k) {
    int coords[dim];
    for (int i = 0, rest = k; i < dim; ++i, rest /= 3) coords[i] = far - rest % 3;
    entries.emplace_back(PackedCell<dim>::fromCoordinates(coords), S(k % 3 == 0 ? 1 : k % 3 == 1 ? -1 : k));
  }
  return Chain<PackedCell<dim>, S>::fromUnsorted(entries);
}

TEST(ChainStore, CellsAtTheBoxLimitsRoundTrip) {
  const auto planar = farCornerCells<2, int>();
  ASSERT_EQ(planar.size(), 9u);
  expectRoundTrip(std::vector<Chain<PackedCell<2>, int>>{planar, Chain<PackedCell<2>, int>(), planar});
  expectRoundTrip(std::vector<Chain<PackedCell<3>, int>>{farCornerCells<3, int>()});
  expectRoundTrip(std::vector<Chain<PackedCell<2>, Z2Scalar>>{farCornerCells<2, Z2Scalar>()});
  expectRoundTrip(std::vector<Chain<PackedCell<3>, Z2Scalar>>{farCornerCells<3, Z2Scalar>()});
  // The largest cell of each box, next to the smallest.
  int far[3] = {maxCellAxis<3> - 1, maxCellAxis<3> - 1, maxCellAxis<3> - 1};
  const PackedCell<3> last = PackedCell<3>::fromCoordinates(far);
  Chain<PackedCell<3>, int> ends(PackedCell<3>(0));
  ends.set(last, -1);
  expectRoundTrip(std::vector<Chain<PackedCell<3>, int>>{ends});
}

// Neighbouring codes with unit coefficients take a byte per entry and a quarter byte for
// its length, after the counts (entries, and escaped coefficients over the integers); a Z2
// chain the same; other coefficients add values of their own.
TEST(ChainStore, NeighbouringUnitEntriesTakeAByteAndAQuarter) {
  std::vector<std::pair<std::uint32_t, int>> units;
  for (std::uint32_t k = 0; k < 100; ++k) units.push_back({5 * k, k % 2 == 0 ? 1 : -1});
  const ChainStore<PackedCell<2>, int> store(std::vector<Chain<PackedCell<2>, int>>{chainOf<PackedCell<2>, int>(units)});
  EXPECT_EQ(store.packedBytes(), 2u + 25u + 100u);
  std::vector<std::pair<std::uint32_t, Z2Scalar>> bits;
  for (std::uint32_t k = 0; k < 100; ++k) bits.push_back({40 * k, 1});
  const ChainStore<PackedCell<2>, Z2Scalar> z2(std::vector<Chain<PackedCell<2>, Z2Scalar>>{chainOf<PackedCell<2>, Z2Scalar>(bits)});
  EXPECT_EQ(z2.packedBytes(), 1u + 25u + 100u);
  const ChainStore<PackedCell<2>, int> twos(std::vector<Chain<PackedCell<2>, int>>{chainOf<PackedCell<2>, int>({{1, 2}, {2, -2}})});
  EXPECT_EQ(twos.packedBytes(), 2u + 1u + 4u);
}

// A table of several segments, one chain alone larger than a segment amid smaller ones:
// every chain reads back across the joins, and the bytes are those of the chains alone.
TEST(ChainStore, TablesBeyondOneSegmentRoundTrip) {
  using C = Chain<PackedCell<2>, int>;
  using Store = ChainStore<PackedCell<2>, int>;
  const auto runOf = [](std::uint32_t first, std::uint32_t entries) {
    std::vector<std::pair<std::uint32_t, int>> terms;
    for (std::uint32_t k = 0; k < entries; ++k) terms.push_back({first + 3 * k, k % 3 == 0 ? -1 : k % 7 == 0 ? 5 : 1});
    return chainOf<PackedCell<2>, int>(terms);
  };
  std::vector<C> chains;
  for (std::uint32_t c = 0; c < 700; ++c) chains.push_back(runOf(c, 1000 + 17 * (c % 200)));
  chains.insert(chains.begin() + 300, runOf(11, 1200000));
  chains.insert(chains.begin() + 301, C());
  const std::size_t segmentBytes = 1 << 20;
  typename Store::Builder builder(chains.size(), segmentBytes);
  for (std::size_t c = 0; c < chains.size(); ++c) builder.pack(c, chains[c]);
  const Store store = builder.finish();
  EXPECT_EQ(chainsOf(store), chains);
  for (std::size_t c = 0; c < chains.size(); ++c) ASSERT_EQ(store[c].size(), chains[c].size()) << "chain " << c;
  std::size_t bytes = 0;
  for (const C& chain : chains) bytes += Store(std::vector<C>{chain}).packedBytes();
  EXPECT_EQ(store.packedBytes(), bytes);
  EXPECT_GE(store.segments(), bytes / segmentBytes);
  EXPECT_LE(store.segments(), 2 * bytes / segmentBytes + 2);
  // The same table in the default segments.
  expectRoundTrip(chains);
  EXPECT_EQ(Store(chains).packedBytes(), bytes);
}

// The boundary of a block of 5 x 5 squares, in the plane of the first two axes: its edges
// a row or two apart and a few columns aside take a byte each, in 2-D and 3-D, with either
// coefficients.
template <int dim, typename S>
void expectBlockBoundaryBytes(std::size_t headerBytes) {
  using Cell = PackedCell<dim>;
  std::vector<ChainEntry<Cell, S>> edges;
  const auto add = [&](int x, int y) {
    int coords[3] = {x, y, 0};
    edges.emplace_back(Cell::fromCoordinates(coords), S(edges.size() % 2 == 0 ? 1 : -1));
  };
  const int low = 2;
  const int high = low + 2 * 5;
  for (int k = low + 1; k < high; k += 2) {
    add(k, low);
    add(k, high);
    add(low, k);
    add(high, k);
  }
  const Chain<Cell, S> boundary = Chain<Cell, S>::fromUnsorted(edges);
  ASSERT_EQ(boundary.size(), 20u);
  expectRoundTrip(std::vector<Chain<Cell, S>>{boundary});
  const ChainStore<Cell, S> store(std::vector<Chain<Cell, S>>{boundary});
  EXPECT_EQ(store.packedBytes(), headerBytes + 5u + 20u);
}

TEST(ChainStore, TheEdgesOfASmallCycleTakeAByteEach) {
  expectBlockBoundaryBytes<2, int>(2);
  expectBlockBoundaryBytes<3, int>(2);
  expectBlockBoundaryBytes<2, Z2Scalar>(1);
  expectBlockBoundaryBytes<3, Z2Scalar>(1);
}

TEST(ChainStore, EqualityIsThatOfTheChains) {
  using C = Chain<PackedCell<2>, int>;
  using Store = ChainStore<PackedCell<2>, int>;
  const C four = chainOf<PackedCell<2>, int>({{4, 1}});
  const Store a(std::vector<C>{four, C()});
  EXPECT_TRUE(a == Store(std::vector<C>{four, C()}));
  EXPECT_TRUE(a != Store(std::vector<C>{C(), four}));
  EXPECT_TRUE(a != Store(std::vector<C>{four.multipliedBy(-1), C()}));
  EXPECT_TRUE(a != Store(std::vector<C>{four}));
  EXPECT_TRUE(Store() == Store(std::vector<C>()));
}

}  // namespace
