/*
 * Builds small chain complexes from hand-written integer boundary matrices and checks the homology
 * that homologyBySmithForm computes for them. A table of cases holds the expected ranks and
 * torsion orders for integer and for Z2 coefficients, and the scalar type the build selects
 * decides which are compared. Each case goes through makeComplex, the Smith form computation and
 * checkHomology, once as written and then in randomly changed bases, where the same expectations
 * must hold. The other tests cover empty and null input, orders at the end of the int range, and
 * the conversion between matrix columns and chains.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "algebra/coefficients.h"
#include "algebra/smith.h"
#include "homology/chain.h"
#include "homology/complex_homology.h"

namespace {

namespace va = quorl::vectalg;
using S = Coefficients::Scalar;
using M = va::Matrix<S>;
using V = va::Vector<S>;
constexpr bool kZ2 = std::is_same<S, va::Z2Scalar>::value;

// Entries are listed row by row and copied straight into the matrix storage, which relies on that
// storage being row-major. The list needs at least rows * cols entries; over Z2 each becomes its
// residue, so 2 turns into 0 and -1 into 1.
M fromRows(int rows, int cols, const std::vector<int>& entries) {
  M m(rows, cols);
  for (int k = 0; k < rows * cols; ++k) m.data()[k] = S(entries[static_cast<std::size_t>(k)]);
  return m;
}

// The index i counts from 1, as all matrix and vector indices here do.
V unit(int length, int i) {
  V v(length);
  v(i) = S(1);
  return v;
}

// A complex in matrix form from its ranks and boundary matrices (entry d: rank(d-1) x rank(d)).
template <int dim = 2>
CRef<MatrixChainComplex<PackedCell<dim>>> makeComplex(const std::vector<int>& ranks,
                                                      const std::vector<M>& boundaries) {
  using Cell = PackedCell<dim>;
  CRef<MatrixChainComplex<Cell>> ref(new MatrixChainComplex<Cell>);
  MatrixChainComplex<Cell>& c = ref();
  // With no ranks this gives -1, the top dimension of the empty complex.
  c.topDim = static_cast<int>(ranks.size()) - 1;
  // The bases get their final size before the loop, because the boundary matrices store pointers
  // to the elements; a later resize could leave those pointers dangling.
  c.bases.resize(ranks.size());
  c.boundaryMatrices.resize(ranks.size());
  for (std::size_t d = 0; d < ranks.size(); ++d) {
    // The grade sits above the low eight bits and the position within them, so cell 1 of grade 2
    // has code 513. Codes stay distinct and ascending within a grade for ranks up to 256.
    for (int k = 0; k < ranks[d]; ++k) c.bases[d].cells.push_back(Cell(static_cast<std::uint32_t>(d << 8 | k)));
    c.bases[d].rank = ranks[d];
    // Grade 0 has no boundary, so entry 0 of the boundaries is never read.
    if (d == 0) continue;
    c.boundaryMatrices[d].domain = &c.bases[d];
    c.boundaryMatrices[d].codomain = &c.bases[d - 1];
    c.boundaryMatrices[d].matrix = boundaries[d];
  }
  return ref;
}

// A random unimodular matrix and its inverse, from elementary row operations.
std::pair<M, M> randomUnimodular(std::mt19937& rng, int n) {
  M u = M::identity(n), uInv = M::identity(n);
  // Below two rows there is nothing to combine, and n = 0 would make the remainders below divide
  // by zero.
  if (n < 2) return {u, uInv};
  for (int step = 0; step < 3 * n; ++step) {
    const int i = 1 + static_cast<int>(rng() % n), j = 1 + static_cast<int>(rng() % n);
    if (i == j) {
      // A swap is its own inverse, so swapping the same two columns of uInv keeps u * uInv the
      // identity. For the middle index, such as 2 of 3, it exchanges a row with itself.
      va::swapRows(u, i, n + 1 - i);
      va::swapColumns(uInv, i, n + 1 - i);
      continue;
    }
    // The factor lies between -2 and 2, which keeps the entries small over the 3n steps.
    const S q(static_cast<int>(rng() % 5) - 2);
    va::addRowMultiple(u, i, j, q);        // U := E U
    va::addColumnMultiple(uInv, i, j, -q);  // U^-1 := U^-1 E^-1
  }
  return {u, uInv};
}

struct CwCase {
  std::string name;
  std::vector<int> ranks;
  std::vector<M> boundaries;  // entry 0 unused
  std::vector<int> betti;     // integer coefficients
  std::vector<std::vector<int>> torsion;
  std::vector<int> bettiZ2;
};

// A boundary coefficient 2 separates the two sets of expectations. In "edge of boundary 2" the
// integers give Z/2 in grade 0 and nothing in grade 1, while modulo 2 the matrix vanishes and both
// grades have rank 1. In the last case 3 is odd, so Z/3 disappears over Z2, but the 2 adds one to
// the rank in grades 1 and 2: {1, 2, 2} instead of {1, 1, 1}.
std::vector<CwCase> cwCases() {
  return {
      {"point", {1}, {M()}, {1}, {{}}, {1}},
      {"three points", {3}, {M()}, {3}, {{}}, {3}},
      {"loop", {1, 1}, {M(), fromRows(1, 1, {0})}, {1, 1}, {{}, {}}, {1, 1}},
      {"edge of boundary 2", {1, 1}, {M(), fromRows(1, 1, {2})}, {0, 0}, {{2}, {}}, {1, 1}},
      {"triangle", {3, 3}, {M(), fromRows(3, 3, {-1, 0, 1, 1, -1, 0, 0, 1, -1})}, {1, 1}, {{}, {}}, {1, 1}},
      {"projective plane",
       {1, 1, 1},
       {M(), fromRows(1, 1, {0}), fromRows(1, 1, {2})},
       {1, 0, 0},
       {{}, {2}, {}},
       {1, 1, 1}},
      {"Klein bottle",
       {1, 2, 1},
       {M(), fromRows(1, 2, {0, 0}), fromRows(2, 1, {0, 2})},
       {1, 1, 0},
       {{}, {2}, {}},
       {1, 2, 1}},
      {"torus", {1, 2, 1}, {M(), M(1, 2), M(2, 1)}, {1, 2, 1}, {{}, {}, {}}, {1, 2, 1}},
      {"Z/3 in grade 0, Z/2 in grade 1",
       {2, 4, 3},
       {M(), fromRows(2, 4, {0, 0, 3, 0, 0, 0, 0, 0}), fromRows(4, 3, {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0})},
       {1, 1, 1},
       {{3}, {2}, {}},
       {1, 2, 2}},
  };
}

// Checks one homology against its complex: ranks, orders, generators that are cycles with
// unit coordinates, boundaries and order multiples with zero coordinates, and the
// coordinates of a generator plus a boundary.
void checkHomology(const CwCase& c, const MatrixChainComplex<PackedCell<2>>& complex,
                   const ComplexHomology<MatrixChainComplex<PackedCell<2>>>& h, std::mt19937& rng) {
  const int top = static_cast<int>(c.ranks.size()) - 1;
  // A failed ASSERT returns from this function only; the calling test goes on with its next case.
  ASSERT_EQ(h.topDim, top);
  ASSERT_EQ(static_cast<int>(h.groups.size()), top + 1);
  for (int d = 0; d <= top; ++d) {
    SCOPED_TRACE("grade " + std::to_string(d));
    const auto& g = h.groups[static_cast<std::size_t>(d)];
    const int n = c.ranks[static_cast<std::size_t>(d)];
    // Addresses are compared: the groups refer to the bases inside the complex instead of holding
    // copies, so the complex must outlive them.
    EXPECT_EQ(g.chainGroup, &complex.bases[static_cast<std::size_t>(d)]);
    EXPECT_EQ(g.cycles.chainGroup, g.chainGroup);
    EXPECT_EQ(g.boundaries.chainGroup, g.chainGroup);
    EXPECT_EQ(g.rank, kZ2 ? c.bettiZ2[static_cast<std::size_t>(d)] : c.betti[static_cast<std::size_t>(d)]);
    std::vector<int> orders;
    for (int i = 1; i <= g.orders.length(); ++i) orders.push_back(static_cast<int>(g.orders(i)));
    EXPECT_EQ(orders, kZ2 ? std::vector<int>() : c.torsion[static_cast<std::size_t>(d)]);
    const int count = g.generators.numberOfColumns();
    ASSERT_EQ(count, g.rank + g.numberOfTorsionGenerators());
    ASSERT_EQ(g.generators.numberOfRows(), n);
    // Torsion does not enter this difference. Grade 1 of the projective plane has one basis cycle
    // and one basis boundary, hence rank 0, although it has a generator of order 2.
    EXPECT_EQ(g.rank, g.cycles.basis.numberOfColumns() - g.boundaries.basis.numberOfColumns());
    // The same generators as the quotient solved by Smith forms of the cycle basis.
    const va::Quotient<S> solved = va::quotientBySmithForm(g.cycles.basis, g.boundaries.basis);
    EXPECT_EQ(g.generators, solved.generators);
    EXPECT_EQ(g.orders, solved.orders);

    // Grade 0 has no outgoing boundary and the top grade no incoming one; a null pointer marks
    // either.
    const M* boundary = d >= 1 ? &complex.boundaryMatrices[static_cast<std::size_t>(d)].matrix : nullptr;
    const M* coboundarySide = d < top ? &complex.boundaryMatrices[static_cast<std::size_t>(d + 1)].matrix : nullptr;
    if (boundary != nullptr) {
      EXPECT_EQ(*boundary * g.generators, M(boundary->numberOfRows(), count));
      EXPECT_EQ(*boundary * g.cycles.basis, M(boundary->numberOfRows(), g.cycles.basis.numberOfColumns()));
    }
    for (int i = 1; i <= count; ++i) {
      V generator(g.generators.numberOfRows());
      for (int r = 1; r <= generator.length(); ++r) generator(r) = g.generators(r, i);
      V plusBoundary = generator;
      if (coboundarySide != nullptr) {
        // A random combination of the cells one grade up, with coefficients from -3 to 3. Its
        // boundary is added to the generator, which must leave the homology class unchanged.
        V mix(coboundarySide->numberOfColumns());
        for (int k = 1; k <= mix.length(); ++k) mix(k) = S(static_cast<int>(rng() % 7) - 3);
        const V b = *coboundarySide * mix;
        for (int r = 1; r <= n; ++r) plusBoundary(r) += b(r);
      }
      V coordinates;
      ASSERT_TRUE(g.generatorCoordinates(generator, coordinates));
      EXPECT_EQ(coordinates, unit(count, i));
      ASSERT_TRUE(g.generatorCoordinates(plusBoundary, coordinates));
      EXPECT_EQ(coordinates, unit(count, i));
      // Torsion generators occupy the first columns, in the sequence of orders, and the free ones
      // follow; the index i serves both only because of this.
      if (i <= g.numberOfTorsionGenerators()) {
        V multiple = generator;
        for (int r = 1; r <= n; ++r) multiple(r) = multiple(r) * g.orders(i);
        ASSERT_TRUE(g.generatorCoordinates(multiple, coordinates));
        EXPECT_EQ(coordinates, V(count));
      }
    }
    for (int j = 1; j <= g.boundaries.basis.numberOfColumns(); ++j) {
      V coordinates;
      V b(n);
      for (int r = 1; r <= n; ++r) b(r) = g.boundaries.basis(r, j);
      ASSERT_TRUE(g.generatorCoordinates(b, coordinates));
      EXPECT_EQ(coordinates, V(count));
    }
    // A cell whose boundary is not zero is no cycle.
    if (boundary != nullptr) {
      for (int j = 1; j <= n; ++j) {
        // Column j is the boundary of cell j. Where it is zero the cell is a cycle and the
        // rejection below does not apply.
        if (!va::MatrixSlice<M>{boundary, 1, boundary->numberOfRows(), j, j}.isNonZero()) continue;
        // Starting with length 3 shows that a rejected chain clears the output instead of leaving
        // old coordinates in it.
        V coordinates(3);
        EXPECT_FALSE(g.generatorCoordinates(unit(n, j), coordinates));
        EXPECT_EQ(coordinates.length(), 0);
      }
    }
  }
}

TEST(ComplexHomology, CwComplexesGiveTheirHomology) {
  std::mt19937 rng(17);
  for (const CwCase& c : cwCases()) {
    SCOPED_TRACE(c.name);
    const CRef<MatrixChainComplex<PackedCell<2>>> complex = makeComplex(c.ranks, c.boundaries);
    const auto h = homologyBySmithForm(complex);
    EXPECT_EQ(complex.useCount(), 2);  // the homology keeps its complex
    checkHomology(c, complex(), h(), rng);
  }
}

// The same complexes in randomly changed bases: the boundary matrices are no longer
// diagonal, the homology is the same.
TEST(ComplexHomology, ChangedBasesKeepTheHomology) {
  std::mt19937 rng(29);
  for (int round = 0; round < 20; ++round) {
    for (const CwCase& base : cwCases()) {
      SCOPED_TRACE(base.name + " round " + std::to_string(round));
      CwCase c = base;
      std::vector<std::pair<M, M>> changes;
      for (int n : c.ranks) changes.push_back(randomUnimodular(rng, n));
      // Each new matrix is U(d-1) * D(d) * U(d)^-1. In the product of two consecutive ones the
      // inner U(d)^-1 * U(d) cancels, so the boundary of a boundary remains zero.
      for (std::size_t d = 1; d < c.ranks.size(); ++d)
        c.boundaries[d] = changes[d - 1].first * c.boundaries[d] * changes[d].second;
      const auto complex = makeComplex(c.ranks, c.boundaries);
      checkHomology(c, complex(), homologyBySmithForm(complex)(), rng);
    }
  }
}

TEST(ComplexHomology, EdgeCases) {
  const auto none = makeComplex({}, {});
  const auto empty = homologyBySmithForm(none);
  EXPECT_EQ(empty().topDim, -1);
  EXPECT_TRUE(empty().groups.empty());
  EXPECT_TRUE(empty().complex.empty());
  // The homology of an empty complex holds no reference to it, unlike the count of 2 for the other
  // complexes.
  EXPECT_EQ(none.useCount(), 1);

  const auto points = homologyBySmithForm(makeComplex({3}, {M()}));
  // Without boundaries every point is a cycle and none are identified, so the cells themselves are
  // the generators.
  EXPECT_EQ(points().groups[0].generators, M::identity(3));
  EXPECT_EQ(points().groups[0].rank, 3);

  try {
    homologyBySmithForm(CRef<MatrixChainComplex<PackedCell<2>>>());
    ADD_FAILURE();
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "CRef::operator() : null reference");
  }
}

TEST(ComplexHomology, ProjectivePlaneInDimensionThree) {
  const auto complex = makeComplex<3>({1, 1, 1}, {M(), fromRows(1, 1, {0}), fromRows(1, 1, {2})});
  const auto h = homologyBySmithForm(complex);
  const auto& grade1 = h().groups[1];
  EXPECT_EQ(grade1.rank, kZ2 ? 1 : 0);
  EXPECT_EQ(grade1.numberOfTorsionGenerators(), kZ2 ? 0 : 1);
  EXPECT_EQ(grade1.generators, fromRows(1, 1, {1}));
}

// H0 = Z/(2^31 - 2) fits int, Z/(2 INT_MAX) does not: its homology throws instead of
// wrapping. Modulo 2 both boundaries are the same rank-1 matrix.
TEST(ComplexHomology, OrdersBeyondIntThrow) {
  constexpr int kMax = std::numeric_limits<int>::max();
  // The determinant is -2 * (2^30 - 1) and one entry is 1, so the Smith form has the diagonal 1,
  // 2^31 - 2. The second value is INT_MAX - 1, the order expected in grade 0.
  const auto inside = homologyBySmithForm(makeComplex({2, 2}, {M(), fromRows(2, 2, {1, 2, (1 << 30) - 1, 0})}));
  const auto& grade0 = inside().groups[0];
  EXPECT_EQ(grade0.rank, kZ2 ? 1 : 0);
  EXPECT_EQ(grade0.orders, kZ2 ? V() : V(fromRows(1, 1, {kMax - 1}).row(1)));
  EXPECT_EQ(inside().groups[1].rank, kZ2 ? 1 : 0);

  // Here the determinant is -2 * INT_MAX, which makes the second diagonal value 2^32 - 2.
  const auto beyond = makeComplex({2, 2}, {M(), fromRows(2, 2, {1, 2, kMax, 0})});
  if (kZ2) {
    EXPECT_EQ(homologyBySmithForm(beyond)().groups[0].rank, 1);
  } else {
    EXPECT_THROW(homologyBySmithForm(beyond), CoefficientOverflow);
  }
}

TEST(ComplexHomology, GeneratorChainsAppendOneChainAndOrderPerColumn) {
  using Cell = PackedCell<2>;
  GeneratorBasis<Cell> basis;
  basis.cells = {Cell(3), Cell(5), Cell(9)};
  basis.rank = 3;
  HomologyGroup<GeneratorBasis<Cell>, M> group;
  group.chainGroup = &basis;
  // Rows follow the cells 3, 5, 9. Column 1 is cell 3 minus cell 9; column 2 is zero and must
  // yield an empty chain.
  group.generators = fromRows(3, 2, {1, 0, 0, 0, -1, 0});
  if (!kZ2) group.orders = V(fromRows(1, 1, {4}).row(1));

  std::vector<Chain<Cell>> chains(1);
  // Both outputs start with one element, so the checks below also show that existing content is
  // kept.
  std::vector<int> orders = {9};
  group.generatorChains(chains, orders);
  ASSERT_EQ(chains.size(), 3u);
  Chain<Cell> expected;
  expected.append(Cell(3), S(1));
  expected.append(Cell(9), S(-1));
  EXPECT_EQ(chains[1], expected);
  EXPECT_TRUE(chains[2].empty());
  // The second column has no entry in the group's orders and is reported as 0, the value for a
  // free generator. Over Z2 the orders are empty, so both columns give 0.
  EXPECT_EQ(orders, (std::vector<int>{9, kZ2 ? 0 : 4, 0}));

  Chain<Cell> chain;
  chain.append(Cell(4), S(7));  // not in the chain group: ignored
  chain.append(Cell(5), S(2));
  chain.append(Cell(9), S(-3));
  EXPECT_EQ(group.chainCoordinates(chain), V(fromRows(1, 3, {0, 2, -3}).row(1)));
}

}  // namespace
