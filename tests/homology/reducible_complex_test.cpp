#include "homology/reducible_complex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <type_traits>
#include <vector>

#include "homology/complex_homology.h"
#include "tests/homology/chain_builders.h"
#include "tests/homology/cube_sets.h"

namespace {

using Cell2 = PackedCell<2>;
using Chain2 = Chain<Cell2>;
using Complex2 = ReducibleFreeChainComplex<Cell2>;
using Scalar = Coefficients::Scalar;
// Over Z2 even coefficients vanish and odd ones are units, so the tests with coefficients 2 and 3
// need separate expectations.
constexpr bool kZ2Arithmetic = std::is_same_v<Scalar, quorl::vectalg::Z2Scalar>;

using chain_builders::cell;
using chain_builders::chainOf;

// A reduction record without its chains: a has dimension dim and b is a term of its boundary, one
// dimension lower.
struct Pair {
  int dim;
  Cell2 a, b;
  bool operator==(const Pair& o) const { return dim == o.dim && a == o.a && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Pair& p) { return out << p.dim << ":" << p.a << "-" << p.b; }

std::vector<Pair> pairsOf(const Complex2& complex) {
  std::vector<Pair> pairs;
  const auto& log = complex.reductions();
  for (std::size_t i = 0; i < log.size(); ++i) pairs.push_back({log[i].dim, log[i].a, log[i].b});
  return pairs;
}

// The chain of a logged record's terms.
template <typename Terms>
auto chainOfTerms(const Terms& terms) {
  using Entry = std::decay_t<decltype(*terms.begin())>;
  return Chain<decltype(Entry::first)>::fromUnsorted(std::vector<Entry>(terms.begin(), terms.end()));
}

TEST(ChainAlgebra, SumsLookupsAndScalarProduct) {
  Chain2 x = chainOf({{cell(1, 0), 1}, {cell(3, 0), -1}});
  const Chain2 y = chainOf({{cell(3, 0), 1}, {cell(5, 0), 1}});
  x.addMultiple(y, Scalar(1));
  EXPECT_EQ(x, chainOf({{cell(1, 0), 1}, {cell(5, 0), 1}}));  // (3,0) cancels and is erased
  EXPECT_EQ(x.coefficient(cell(3, 0)), Scalar(0));
  EXPECT_FALSE(x.contains(cell(3, 0)));
  // The chains share only (5,0), with coefficient 1 in both, so the product is 1 * 1.
  EXPECT_EQ(scalarProduct(x, y), Scalar(1));
  EXPECT_EQ(scalarProduct(x, Chain2()), Scalar(0));
  // Setting a coefficient to zero must erase the term; a stored zero would make the chain differ
  // from the one-term chain below.
  x.set(cell(1, 0), Scalar(0));
  EXPECT_EQ(x, Chain2(cell(5, 0)));
  // The two (5,0) terms are not adjacent in the input; they must still meet and cancel, 1 - 1 = 0,
  // leaving (1,0).
  EXPECT_EQ(Chain2::fromUnsorted({{cell(5, 0), Scalar(1)}, {cell(1, 0), Scalar(1)}, {cell(5, 0), Scalar(-1)}}),
            Chain2(cell(1, 0)));
}

// addMultiple against term-by-term sums, for chains of very different and similar lengths
// (a much shorter addend takes the binary-search path), with cancellations on the way.
TEST(ChainAlgebra, SumsOfLongAndShortChainsAgreeWithTermwiseSums) {
  std::mt19937 random(5);
  const std::vector<std::pair<int, int>> lengths = {{0, 3}, {3, 0}, {40, 1}, {40, 2}, {200, 5},
                                                    {5, 200}, {30, 30}, {64, 4}};
  for (const auto& [n, m] : lengths) {
    // Cells may repeat and coefficients run from -2 to 2, zero included, so a chain can end up
    // with fewer than size terms.
    auto randomChain = [&](int size) {
      Chain2 chain;
      for (int t = 0; t < size; ++t)
        chain.add(cell(static_cast<int>(random() % 300), static_cast<int>(random() % 3)),
                  Scalar(static_cast<int>(random() % 5) - 2));
      return chain;
    };
    Chain2 x = randomChain(n);
    Chain2 y = randomChain(m);
    // Terms of x that y cancels exactly.
    for (const auto& e : x)
      if (random() % 4 == 0) y.set(e.first, -e.second);
    // Copied before addMultiple rewrites x, which would otherwise supply the wrong starting terms.
    Chain2 expected = x;
    for (const auto& e : y) expected.add(e.first, e.second);
    x.addMultiple(y, Scalar(1));
    EXPECT_EQ(x, expected) << n << " + " << m;
  }
}

TEST(ReducibleFreeChainComplex, SquareBoundarySignsAndReductionOrder) {
  // Closure of one square without collar or coreduction: cells (0,0) .. (2,2).
  CRef<CubCellSet<2>> set = cellSetOf(gridOf<2>({1, 1}, {{0, 0}}));
  Complex2 complex(set(), 1);
  EXPECT_EQ(complex.topDimension(), 2);
  // Signs alternate over the odd coordinates. The first gives its lower face (0,1) -1 and its
  // upper face (2,1) +1; the second swaps them, so (1,0) gets +1 and (1,2) gets -1.
  EXPECT_EQ(complex.boundary(2, cell(1, 1)),
            chainOf({{cell(0, 1), -1}, {cell(2, 1), 1}, {cell(1, 0), 1}, {cell(1, 2), -1}}));
  // The vertex is the lower end of both edges, hence -1 twice.
  EXPECT_EQ(complex.coboundary(0, cell(0, 0)), chainOf({{cell(1, 0), -1}, {cell(0, 1), -1}}));

  // The square takes the edge (1,0), then the three other edges take one vertex each. Four pairs
  // remove eight of the nine cells and leave the vertex (2,2).
  EXPECT_EQ(complex.algebraicReductions(), 4);
  EXPECT_EQ(pairsOf(complex), (std::vector<Pair>{{2, cell(1, 1), cell(1, 0)},
                                                 {1, cell(0, 1), cell(0, 0)},
                                                 {1, cell(2, 1), cell(2, 0)},
                                                 {1, cell(1, 2), cell(0, 2)}}));
  std::vector<std::vector<Cell2>> free;
  EXPECT_TRUE(complex.extractFreeGenerators(free));
  EXPECT_EQ(free, (std::vector<std::vector<Cell2>>{{cell(2, 2)}, {}, {}}));
  // Extraction has taken the last vertex out of the complex, so there is nothing left to pair.
  EXPECT_EQ(complex.algebraicReductions(), 0);
}

TEST(ReducibleFreeChainComplex, RingRemainderKeepsOneGeneratorPerDimension) {
  CRef<CubCellSet<2>> ring =
      cellSetOf(gridOf<2>({3, 3}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
  ring().addEmptyCollar();
  ring().coReduceCompactSet();
  Complex2 complex(ring(), 1);
  EXPECT_EQ(complex.boundary(2, cell(5, 7)), chainOf({{cell(5, 6), 1}, {cell(5, 8), -1}}));
  EXPECT_EQ(complex.algebraicReductions(), 1);
  ASSERT_EQ(complex.reductions().size(), 1u);
  const auto& record = complex.reductions()[0];
  EXPECT_EQ((Pair{record.dim, record.a, record.b}), (Pair{2, cell(5, 7), cell(5, 6)}));
  EXPECT_EQ(chainOfTerms(record.boundaryA), chainOf({{cell(5, 6), 1}, {cell(5, 8), -1}}));
  EXPECT_EQ(chainOfTerms(record.coboundaryB), Chain2(cell(5, 7)));
  EXPECT_TRUE(complex.coboundary(1, cell(5, 8)).empty());
  std::vector<std::vector<Cell2>> free;
  EXPECT_TRUE(complex.extractFreeGenerators(free));
  EXPECT_EQ(free, (std::vector<std::vector<Cell2>>{{cell(2, 2)}, {cell(5, 8)}, {}}));
}

TEST(ReducibleFreeChainComplex, EmptySetAndSingleVertex) {
  CRef<CubCellSet<2>> empty = cellSetOf(gridOf<2>({2, 2}, {}));
  Complex2 none(empty(), 1);
  EXPECT_EQ(none.topDimension(), -1);
  EXPECT_EQ(none.algebraicReductions(), 0);
  // Starts with two entries to show that extraction replaces old content: an empty complex must
  // leave no dimensions behind.
  std::vector<std::vector<Cell2>> free(2);
  EXPECT_TRUE(none.extractFreeGenerators(free));
  EXPECT_TRUE(free.empty());
  MatrixChainComplex<Cell2> matrices;
  none.matrixForm(matrices);
  EXPECT_EQ(matrices.topDim, -1);
  EXPECT_TRUE(matrices.bases.empty());

  CubCellSet<2> vertex(empty(), true);
  vertex.setBitAt(vertex.bitIndex(cell(2, 2)));
  Complex2 one(vertex, 1);
  // The top dimension is that of the space, not of the highest cell present. A lone vertex still
  // gives 2, and free then has three entries, two of them empty.
  EXPECT_EQ(one.topDimension(), 2);
  EXPECT_EQ(one.algebraicReductions(), 0);
  EXPECT_TRUE(one.extractFreeGenerators(free));
  EXPECT_EQ(free, (std::vector<std::vector<Cell2>>{{cell(2, 2)}, {}, {}}));
}

// Generators with given boundaries; codes stand for themselves.
Complex2 synthetic(const Complex2::BoundaryTable& table, int keep = 1) { return Complex2(table, keep); }
Cell2 g(unsigned code) { return Cell2(code); }

TEST(ReducibleFreeChainComplex, RescanTakesTheFirstGeneratorThatGainedAUnit) {
  // e1 = 10: 2 v1 + 3 v2 (no unit); e2 = 11: v1 + v2; e3 = 12: v3.
  const Complex2::BoundaryTable table = {
      {{g(1), {}}, {g(2), {}}, {g(3), {}}},
      {{g(10), chainOf({{g(1), 2}, {g(2), 3}})}, {g(11), chainOf({{g(1), 1}, {g(2), 1}})}, {g(12), Chain2(g(3))}}};
  Complex2 complex = synthetic(table);
  // Reducing (e2, v1) subtracts 2 e2 from e1: 2 v1 + 3 v2 - 2 (v1 + v2) = v2. The scan has already
  // passed e1 and must return to it.
  EXPECT_EQ(complex.algebraicReductions(), 3);
  if (kZ2Arithmetic) {
    // Over Z2 e1 = v2 holds a unit from the start.
    EXPECT_EQ(pairsOf(complex), (std::vector<Pair>{{1, g(10), g(2)}, {1, g(11), g(1)}, {1, g(12), g(3)}}));
  } else {
    // Reducing (e2, v1) turns e1 into v2, which comes before e3.
    EXPECT_EQ(pairsOf(complex), (std::vector<Pair>{{1, g(11), g(1)}, {1, g(10), g(2)}, {1, g(12), g(3)}}));
  }
}

TEST(ReducibleFreeChainComplex, NonUnitBoundaryGoesToTheSmithForm) {
  // A loop e with boundary 0 and a square s with boundary 2 e: H1 = Z/2 over Z.
  const Complex2::BoundaryTable table = {{{g(1), {}}}, {{g(10), {}}}, {{g(20), chainOf({{g(10), 2}})}}};
  Complex2 complex = synthetic(table, 0);
  // Over the integers 2 is not a unit, so the pair (s, e) cannot be reduced and must survive for
  // the matrices.
  EXPECT_EQ(complex.algebraicReductions(), 0);
  EXPECT_TRUE(complex.reductions().empty());
  std::vector<std::vector<Cell2>> free;
  const bool nothingLeft = complex.extractFreeGenerators(free);
  CRef<MatrixChainComplex<Cell2>> matrices(new MatrixChainComplex<Cell2>);
  // Called after the extraction, so the vertex already reported as free no longer appears in basis
  // 0, whose rank is 0.
  complex.matrixForm(matrices());
  if (kZ2Arithmetic) {
    // 2 is 0 mod 2: everything is free.
    EXPECT_TRUE(nothingLeft);
    EXPECT_EQ(free, (std::vector<std::vector<Cell2>>{{g(1)}, {g(10)}, {g(20)}}));
    return;
  }
  EXPECT_FALSE(nothingLeft);
  EXPECT_EQ(free, (std::vector<std::vector<Cell2>>{{g(1)}, {}, {}}));
  ASSERT_EQ(matrices().topDim, 2);
  EXPECT_EQ(matrices().bases[0].rank, 0);
  EXPECT_EQ(matrices().bases[1].cells, std::vector<Cell2>{g(10)});
  // Matrix indices start at 1: this is the coefficient of g(10) in the boundary of g(20).
  EXPECT_EQ(matrices().boundaryMatrices[2].matrix(1, 1), 2);
  // The matrix refers to its bases by address, so these pointers hold only while the bases stay
  // where they are.
  EXPECT_EQ(matrices().boundaryMatrices[2].domain, &matrices().bases[2]);
  EXPECT_EQ(matrices().boundaryMatrices[2].codomain, &matrices().bases[1]);

  CRef<ComplexHomology<MatrixChainComplex<Cell2>>> homology = homologyBySmithForm(matrices);
  const auto& h1 = homology().groups[1];
  EXPECT_EQ(h1.rank, 0);
  // The loop is a cycle and twice it is a boundary, which leaves no free part and one torsion
  // group of order 2. The square has a nonzero boundary, so group 2 has rank 0.
  ASSERT_EQ(h1.orders.length(), 1);
  EXPECT_EQ(h1.orders[0], 2);
  EXPECT_EQ(homology().groups[2].rank, 0);
}

TEST(ReducibleFreeChainComplex, GeneratorWithCoboundaryIsNotFree) {
  const Complex2::BoundaryTable table = {{{g(1), {}}, {g(2), {}}},
                                         {{g(10), chainOf({{g(1), 2}, {g(2), 2}})}}};
  Complex2 complex = synthetic(table);
  std::vector<std::vector<Cell2>> free;
  // Both vertices have zero boundary, but each occurs in the edge's boundary with coefficient 2.
  // Over Z2 those terms vanish and all three generators are free; otherwise none is, and the
  // vertices stay in the complex.
  EXPECT_EQ(complex.extractFreeGenerators(free), kZ2Arithmetic);
  if (!kZ2Arithmetic) {
    EXPECT_EQ(free, (std::vector<std::vector<Cell2>>{{}, {}}));
    EXPECT_EQ(complex.generators(0), (std::vector<Cell2>{g(1), g(2)}));
  }
}

}  // namespace

namespace {

// The complex of a cell set as a boundary table, each boundary taken from the grid by
// coordinates: the same complex through the sorted-key lookups.
template <int dim>
typename ReducibleFreeChainComplex<PackedCell<dim>>::BoundaryTable gridTable(const CubCellSet<dim>& cells) {
  using C = PackedCell<dim>;
  typename ReducibleFreeChainComplex<C>::BoundaryTable table(dim + 1);
  cells.forEachCell([&](const CellPosition<dim>& p) {
    const C c = cells.cellAt(p);
    Chain<C> boundary;
    // The sign flips after an odd coordinate and not after an even one, which has no faces. A cell
    // odd in coordinates 0 and 2 gets -1, +1 along 0 and +1, -1 along 2.
    int w = 1;
    for (int i = 0; i < dim; ++i) {
      if (!c.isOdd(i)) continue;
      // Faces are added without asking whether the set holds them. The comparison with the cell
      // set therefore relies on the table constructor dropping terms that are not generators.
      boundary.add(c.lower(i), Scalar(-w));
      boundary.add(c.upper(i), Scalar(w));
      w = -w;
    }
    table[static_cast<std::size_t>(c.dimension())].emplace_back(c, boundary);
  });
  return table;
}

template <typename Complex>
void expectSameLogAndRemainder(Complex& x, Complex& y) {
  ASSERT_EQ(x.algebraicReductions(), y.algebraicReductions());
  const auto& xLog = x.reductions();
  const auto& yLog = y.reductions();
  ASSERT_EQ(xLog.size(), yLog.size());
  for (std::size_t i = 0; i < xLog.size(); ++i) {
    EXPECT_EQ(xLog[i].a, yLog[i].a) << "record " << i;
    EXPECT_EQ(xLog[i].b, yLog[i].b) << "record " << i;
    EXPECT_EQ(xLog[i].dim, yLog[i].dim) << "record " << i;
    EXPECT_EQ(chainOfTerms(xLog[i].boundaryA), chainOfTerms(yLog[i].boundaryA)) << "record " << i;
    EXPECT_EQ(chainOfTerms(xLog[i].coboundaryB), chainOfTerms(yLog[i].coboundaryB)) << "record " << i;
  }
  std::vector<std::vector<typename Complex::ChainType::Generator>> xFree, yFree;
  ASSERT_EQ(x.extractFreeGenerators(xFree), y.extractFreeGenerators(yFree));
  EXPECT_EQ(xFree, yFree);
  MatrixChainComplex<typename Complex::ChainType::Generator> xMatrices, yMatrices;
  x.matrixForm(xMatrices);
  y.matrixForm(yMatrices);
  ASSERT_EQ(xMatrices.topDim, yMatrices.topDim);
  for (int d = 0; d <= xMatrices.topDim; ++d) {
    const std::size_t k = static_cast<std::size_t>(d);
    EXPECT_EQ(xMatrices.bases[k].cells, yMatrices.bases[k].cells) << "dimension " << d;
    if (d == 0) continue;
    EXPECT_TRUE(xMatrices.boundaryMatrices[k].matrix == yMatrices.boundaryMatrices[k].matrix) << "dimension " << d;
  }
}

// A complex from the cells reads its chains from the grid as they are needed: read before
// the reductions, or built dimension by dimension as they reduce, they must be those of
// the table, and give its reductions and what is left.
template <int dim>
void expectSameComplexAndLog(const CubCellSet<dim>& cells) {
  using Complex = ReducibleFreeChainComplex<PackedCell<dim>>;
  {
    Complex fromCells(cells, 1);
    Complex fromTable(gridTable(cells), 1);
    for (int d = 0; d <= dim; ++d) {
      ASSERT_EQ(fromCells.generators(d), fromTable.generators(d)) << "dimension " << d;
      for (const auto& g : fromCells.generators(d)) {
        ASSERT_EQ(fromCells.boundary(d, g), fromTable.boundary(d, g)) << g;
        ASSERT_EQ(fromCells.coboundary(d, g), fromTable.coboundary(d, g)) << g;
      }
    }
    expectSameLogAndRemainder(fromCells, fromTable);
  }
  Complex fromCells(cells, 1);
  Complex fromTable(gridTable(cells), 1);
  expectSameLogAndRemainder(fromCells, fromTable);
}

}  // namespace

// Cells located by bit rank and faces taken in code order must give the complex, and so
// the reductions, that sorted lookups give.
TEST(ReducibleFreeChainComplex, CellSetComplexEqualsItsBoundaryTable) {
  // One generator feeds the whole test, so a trial's grids depend on the draws made before it.
  std::mt19937 random(7);
  for (const double density : {0.3, 0.6, 0.85}) {
    SCOPED_TRACE(density);
    for (int trial = 0; trial < 4; ++trial) {
      CRef<CubCellSet<2>> plane = cellSetOf(randomGrid<2>({37, 9}, density, random));
      plane().addEmptyCollar();
      plane().coReduceCompactSet();
      expectSameComplexAndLog<2>(plane());
      // Without coreduction the algebraic reductions do all the work.
      expectSameComplexAndLog<2>(cellSetOf(randomGrid<2>({12, 11}, density, random))());
      expectSameComplexAndLog<3>(cellSetOf(randomGrid<3>({5, 6, 4}, density, random))());
    }
  }
}

// In a box of even size an odd cell can lie on the last coordinate: its upper face is
// outside the box and must neither be read nor found.
TEST(ReducibleFreeChainComplex, FaceOutsideAnEvenBoxIsAbsent) {
  // The second coordinate runs from 0 to 3, so the edge (0,3) lies on its last value and its upper
  // face (0,4) is outside.
  const int sizes[2] = {5, 4};
  const EuclBitSetT<BitmapT, 2> box(sizes, true);
  CubCellSet<2> cells(box, true);
  for (const Cell2 c : {cell(0, 2), cell(0, 3), cell(4, 0), cell(4, 1)}) cells.setBitAt(cells.bitIndex(c));
  Complex2 complex(cells, 1);
  EXPECT_EQ(complex.boundary(1, cell(0, 3)), chainOf({{cell(0, 2), -1}}));
  // Here the upper face (4,2) is inside the box but not in the set; it must be left out just the
  // same.
  EXPECT_EQ(complex.boundary(1, cell(4, 1)), chainOf({{cell(4, 0), -1}}));
  expectSameComplexAndLog<2>(cells);
}

// Where a dimension has few cells against the next, only the cells next to them get chains
// of the other kind: a row of edges around one vertex and under one square, and a second
// row with the vertices at both ends of a long run.
TEST(ReducibleFreeChainComplex, FewNeighboursGiveChainsOnlyNextToThem) {
  const int sizes[2] = {201, 5};
  const EuclBitSetT<BitmapT, 2> box(sizes, true);
  CubCellSet<2> cells(box, true);
  for (int x = 1; x < 200; x += 2) {
    cells.setBitAt(cells.bitIndex(cell(x, 0)));
    cells.setBitAt(cells.bitIndex(cell(x, 4)));
  }
  for (const Cell2 c : {cell(40, 0), cell(41, 1), cell(41, 2), cell(0, 4), cell(200, 4)})
    cells.setBitAt(cells.bitIndex(c));
  Complex2 complex(cells, 1);
  EXPECT_EQ(complex.boundary(1, cell(39, 0)), chainOf({{cell(40, 0), 1}}));
  EXPECT_EQ(complex.boundary(1, cell(41, 0)), chainOf({{cell(40, 0), -1}}));
  EXPECT_TRUE(complex.boundary(1, cell(43, 0)).empty());
  EXPECT_EQ(complex.coboundary(1, cell(41, 0)), chainOf({{cell(41, 1), 1}}));
  EXPECT_TRUE(complex.coboundary(1, cell(43, 0)).empty());
  expectSameComplexAndLog<2>(cells);
}

namespace {

// The reductions pair by pair on dense matrices, rescanning from the first generator
// after every pair: the definition that the scan with its brought-up-to-date chains
// must follow. Generators of dimension d are the codes 100 d + k.
struct DenseReduction {
  // matrix[d][row][column]: the coefficient of generator row of d - 1 in the boundary of
  // generator column of d.
  std::vector<std::vector<std::vector<Scalar>>> matrix;
  std::vector<std::vector<bool>> present;
  struct Record {
    int dim;
    Cell2 a, b;
    Chain2 boundaryA, coboundaryB;
  };
  std::vector<Record> log;

  static Cell2 key(int d, int k) { return Cell2(static_cast<unsigned>(100 * d + k)); }

  void reduce() {
    const int top = static_cast<int>(present.size()) - 1;
    for (int d = top; d >= 1; --d) {
      auto& m = matrix[static_cast<std::size_t>(d)];
      const int rows = static_cast<int>(present[static_cast<std::size_t>(d - 1)].size());
      const int columns = static_cast<int>(present[static_cast<std::size_t>(d)].size());
      while (true) {
        int a = -1;
        int b = -1;
        for (int j = 0; j < columns && a < 0; ++j) {
          if (!present[static_cast<std::size_t>(d)][static_cast<std::size_t>(j)]) continue;
          for (int i = 0; i < rows; ++i)
            if (present[static_cast<std::size_t>(d - 1)][static_cast<std::size_t>(i)] && isUnit(m[i][j])) {
              a = j;
              b = i;
              break;
            }
        }
        if (a < 0) break;
        const Scalar c = m[b][a];
        Record record{d, key(d, a), key(d - 1, b), {}, {}};
        for (int i = 0; i < rows; ++i)
          if (present[static_cast<std::size_t>(d - 1)][static_cast<std::size_t>(i)])
            record.boundaryA.append(key(d - 1, i), c * m[i][a]);
        for (int j = 0; j < columns; ++j)
          if (present[static_cast<std::size_t>(d)][static_cast<std::size_t>(j)])
            record.coboundaryB.append(key(d, j), c * m[b][j]);
        log.push_back(record);
        for (int j = 0; j < columns; ++j) {
          if (j == a || !present[static_cast<std::size_t>(d)][static_cast<std::size_t>(j)]) continue;
          const Scalar k = -(c * m[b][j]);
          for (int i = 0; i < rows; ++i) m[i][j] += k * m[i][a];
        }
        present[static_cast<std::size_t>(d)][static_cast<std::size_t>(a)] = false;
        present[static_cast<std::size_t>(d - 1)][static_cast<std::size_t>(b)] = false;
      }
    }
  }

  // Boundary of a present generator within the present generators one dimension lower.
  Chain2 boundary(int d, int j) const {
    Chain2 chain;
    if (d == 0) return chain;
    const auto& m = matrix[static_cast<std::size_t>(d)];
    for (std::size_t i = 0; i < m.size(); ++i)
      if (present[static_cast<std::size_t>(d - 1)][i]) chain.append(key(d - 1, static_cast<int>(i)), m[i][static_cast<std::size_t>(j)]);
    return chain;
  }
  Chain2 coboundary(int d, int i) const {
    Chain2 chain;
    if (d + 1 >= static_cast<int>(present.size())) return chain;
    const auto& m = matrix[static_cast<std::size_t>(d + 1)];
    for (std::size_t j = 0; j < m[static_cast<std::size_t>(i)].size(); ++j)
      if (present[static_cast<std::size_t>(d + 1)][j]) chain.append(key(d + 1, static_cast<int>(j)), m[static_cast<std::size_t>(i)][j]);
    return chain;
  }
};

}  // namespace

// Random matrices with units and non-units (which keep boundaries behind the scan that
// later pairs change): the same pairs in the same order, the same logged chains and the
// same chains left as the reduction pair by pair, whether or where the scan switches to
// left-looking.
TEST(ReducibleFreeChainComplex, ScanEqualsPairByPairReduction) {
  struct Case {
    std::vector<int> sizes;
    double density;
    std::vector<int> coefficients;
  };
  const std::vector<Case> cases = {
      {{6, 10, 8}, 0.3, {1, -1}},
      {{12, 30, 25, 6}, 0.15, {1, -1, 1, -1, 2}},
      {{10, 25, 30}, 0.35, {1, -1, 2, -2, 3}},
      {{40, 60, 20}, 0.08, {1, -1, -1, 2}},
  };
  std::mt19937 random(11);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& test = cases[c];
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(testing::Message() << "case " << c << " trial " << trial);
      const int top = static_cast<int>(test.sizes.size()) - 1;
      DenseReduction dense;
      dense.matrix.resize(test.sizes.size());
      dense.present.resize(test.sizes.size());
      Complex2::BoundaryTable table(test.sizes.size());
      std::bernoulli_distribution entry(test.density);
      std::uniform_int_distribution<std::size_t> pick(0, test.coefficients.size() - 1);
      for (int d = 0; d <= top; ++d) {
        const int columns = test.sizes[static_cast<std::size_t>(d)];
        dense.present[static_cast<std::size_t>(d)].assign(static_cast<std::size_t>(columns), true);
        if (d > 0)
          dense.matrix[static_cast<std::size_t>(d)].assign(static_cast<std::size_t>(test.sizes[static_cast<std::size_t>(d - 1)]),
                                                           std::vector<Scalar>(static_cast<std::size_t>(columns), Scalar(0)));
        for (int j = 0; j < columns; ++j) {
          Chain2 boundary;
          for (int i = 0; d > 0 && i < test.sizes[static_cast<std::size_t>(d - 1)]; ++i) {
            if (!entry(random)) continue;
            const Scalar v(test.coefficients[pick(random)]);
            boundary.append(DenseReduction::key(d - 1, i), v);
            dense.matrix[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
          }
          table[static_cast<std::size_t>(d)].push_back({DenseReduction::key(d, j), boundary});
        }
      }
      dense.reduce();
      // Pair by pair throughout, and left-looking after the first window (one pair, three
      // pairs) whose updates merge anything, one pair after the other or with the rows of a
      // batch of pairs taken beside the columns of the next (batches of 1, 2 and 5), without
      // and with helpers that eliminate ahead of either side.
      struct Mode {
        int window, batch, helpers;
      };
      const std::vector<Mode> modes = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 1, 0},
                                       {1, 2, 0}, {3, 5, 0}, {1, 2, 2}, {3, 5, 3}};
      for (const auto& [window, batch, helpers] : modes) {
        SCOPED_TRACE(testing::Message() << "switch window " << window << " batch " << batch << " helpers " << helpers);
        Complex2 complex(table, 1);
        if (window > 0) complex.setLeftLookingSwitch(window, 0);
        complex.setSideBySideBatch(batch);
        complex.setAheadHelpers(helpers);
        const int pairs = complex.algebraicReductions();
        ASSERT_EQ(pairs, static_cast<int>(dense.log.size()));
        const auto& log = complex.reductions();
        ASSERT_EQ(log.size(), dense.log.size());
        for (std::size_t r = 0; r < log.size(); ++r) {
          SCOPED_TRACE(r);
          EXPECT_EQ(log[r].dim, dense.log[r].dim);
          EXPECT_EQ(log[r].a, dense.log[r].a);
          EXPECT_EQ(log[r].b, dense.log[r].b);
          EXPECT_EQ(chainOfTerms(log[r].boundaryA), dense.log[r].boundaryA);
          EXPECT_EQ(chainOfTerms(log[r].coboundaryB), dense.log[r].coboundaryB);
        }
        for (int d = 0; d <= top; ++d) {
          for (int k = 0; k < test.sizes[static_cast<std::size_t>(d)]; ++k) {
            const bool present = dense.present[static_cast<std::size_t>(d)][static_cast<std::size_t>(k)];
            const std::vector<Cell2> left = complex.generators(d);
            const Cell2 g = DenseReduction::key(d, k);
            ASSERT_EQ(std::find(left.begin(), left.end(), g) != left.end(), present);
            if (!present) continue;
            EXPECT_EQ(complex.boundary(d, g), dense.boundary(d, k)) << g;
            EXPECT_EQ(complex.coboundary(d, g), dense.coboundary(d, k)) << g;
          }
        }
      }
    }
  }
}
