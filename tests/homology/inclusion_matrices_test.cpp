/*
 * Tests the matrices that CrbIncHom returns for the inclusion of one cube set into a larger one,
 * one matrix per grade. Grids become homologies through homologyOf, and the matrices between them
 * are compared with answers found another way: component labels in grade 0, complement components
 * for planar grade 1, and the product of two consecutive inclusions for nested triples. Hand-made
 * sets fix zero maps and matrices without rows or columns. The rest covers the order of rows,
 * targets whose generators are restored later, the release of scratch memory and the size limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "homology/cell_set_homology.h"
#include "tests/homology/chain_checks.h"
#include "tests/homology/dense_and_sparse.h"
#include "tests/homology/cube_sets.h"

namespace {

using Scalar = Coefficients::Scalar;
using Matrices = std::vector<InclusionMatrix>;

template <int dim>
CRef<CubCellSetHomology<dim>> homologyOf(const CubeGrid<dim>& grid) {
  // The CRef takes over the new object, so a test can hold several homologies at once and reach
  // each through ().
  return CRef<CubCellSetHomology<dim>>(new CubCellSetHomology<dim>(cellSetOf(grid), true));
}

using DenseMatrix = quorl::vectalg::Matrix<Scalar>;

// Rows and columns count from 0 here, while the dense matrices in product count from 1.
int entry(const InclusionMatrix& m, int r, int c) { return static_cast<int>(m.entry(r, c)); }

// Rank over Z2 where the matrices are Z2 matrices, else over a large prime field.
int rankOf(const InclusionMatrix& m) {
  // Both moduli are prime, which the inverse by powers below needs. Residues under 1000003 keep
  // each product near 10^12, within a 64-bit long.
  const long p = Coefficients::z2Matrices ? 2 : 1000003;
  std::vector<std::vector<long>> a(static_cast<std::size_t>(m.numberOfRows()),
                                   std::vector<long>(static_cast<std::size_t>(m.numberOfColumns())));
  // The remainder of a negative entry is negative in C++, so p is added before the second
  // remainder: -1 becomes 1000002, or 1 for p = 2.
  for (int r = 0; r < m.numberOfRows(); ++r)
    for (int c = 0; c < m.numberOfColumns(); ++c) a[r][c] = ((entry(m, r, c) % p) + p) % p;
  // Square and multiply. By Fermat's little theorem b^(p-2) is the inverse of a non-zero b; for p
  // = 2 the exponent is 0 and the result 1, the inverse of the only non-zero residue.
  auto power = [p](long b, long e) {
    long result = 1;
    for (b %= p; e > 0; e >>= 1, b = b * b % p)
      if (e & 1) result = result * b % p;
    return result;
  };
  // Rows above `rank` already hold a pivot; the search for the next one looks only at the rows
  // from `rank` on.
  int rank = 0;
  for (int c = 0; c < m.numberOfColumns() && rank < m.numberOfRows(); ++c) {
    int pivot = -1;
    for (int r = rank; r < m.numberOfRows(); ++r)
      if (a[r][c] != 0) pivot = r;
    // A column with no entry left at or below `rank` depends on the earlier pivot columns and adds
    // nothing to the rank.
    if (pivot < 0) continue;
    std::swap(a[pivot], a[rank]);
    const long inverse = power(a[rank][c], p - 2);
    for (int r = 0; r < m.numberOfRows(); ++r) {
      if (r == rank || a[r][c] == 0) continue;
      // Taken before the inner loop, which overwrites a[r][c] with 0 when k reaches c.
      const long f = a[r][c] * inverse % p;
      // Starting at 0 is harmless: the pivot row is already zero in the columns left of c, so
      // those entries keep their values.
      for (int k = 0; k < m.numberOfColumns(); ++k) a[r][k] = ((a[r][k] - f * a[rank][k]) % p + p) % p;
    }
    ++rank;
  }
  return rank;
}

// The cube component (in `labels` of `grid`) of a vertex in collared doubled coordinates.
template <int dim>
int componentOfVertex(const CubeGrid<dim>& grid, const std::vector<int>& labels, PackedCell<dim> vertex) {
  // Vertices have even coordinates and the collar shifts them by 2: (4, 6) is grid point (1, 2).
  Cube<dim> point;
  for (int i = 0; i < dim; ++i) point[i] = (vertex.coordinate(i) - 2) / 2;
  // The cubes that touch the point lie 0 or 1 below it on each axis: for (1, 2) they are (1, 2),
  // (0, 2), (1, 1) and (0, 1). At the border some of these lie outside the grid, at -1 or at its
  // size. The first cube present decides, which relies on cubes that share a vertex having one
  // label.
  for (int corner = 0; corner < (1 << dim); ++corner) {
    Cube<dim> cube;
    for (int i = 0; i < dim; ++i) cube[i] = point[i] - ((corner >> i) & 1);
    if (grid.has(cube)) return labels[grid.index(cube)];
  }
  // No cube of the grid holds the vertex; checkGradeZero rejects this for the source.
  return -1;
}

// The two homologies are built separately from one grid, so an identity also shows that both
// constructions choose the same generators in the same order.
TEST(CrbIncHom, SetIntoItselfGivesIdentities) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 20; ++trial) {
    const CubeGrid<2> grid = randomGrid<2>({8, 8}, 0.6, random);
    CRef<CubCellSetHomology<2>> a = homologyOf(grid);
    CRef<CubCellSetHomology<2>> b = homologyOf(grid);
    CRef<Matrices> m = CrbIncHom(a(), b());
    ASSERT_EQ(m().size(), 3u);
    for (int k = 0; k < 2; ++k) {
      const InclusionMatrix& matrix = m()[static_cast<std::size_t>(k)];
      ASSERT_EQ(matrix.numberOfRows(), a().bettiNumber(k));
      ASSERT_EQ(matrix.numberOfColumns(), a().bettiNumber(k));
      for (int r = 0; r < matrix.numberOfRows(); ++r)
        for (int c = 0; c < matrix.numberOfColumns(); ++c) EXPECT_EQ(entry(matrix, r, c), r == c ? 1 : 0);
    }
    EXPECT_EQ(m()[2].numberOfRows(), 0);
  }
}

// Grade 0: a component of A maps onto the component of B that holds it.
template <int dim>
void checkGradeZero(const CubeGrid<dim>& a, const CubeGrid<dim>& b, const CubCellSetHomology<dim>& ha,
                    const CubCellSetHomology<dim>& hb, const InclusionMatrix& m) {
  // Labels come from B alone: A lies in B, so a vertex of A can be looked up there directly, and
  // two components of A that B joins get one label.
  const std::vector<int> labels = componentLabels(b);
  ASSERT_EQ(m.numberOfColumns(), static_cast<int>(ha.m_generators[0].size()));
  ASSERT_EQ(m.numberOfRows(), static_cast<int>(hb.m_reducedGenerators[0].size()));
  for (int c = 0; c < m.numberOfColumns(); ++c) {
    const auto source = ha.m_generators[0].chain(static_cast<std::size_t>(c));
    // The chain must be a single vertex, or its first generator would not stand for the whole of
    // it.
    ASSERT_EQ(source.size(), 1u);
    const int component = componentOfVertex(b, labels, source.firstGenerator());
    ASSERT_GE(component, 0);
    for (int r = 0; r < m.numberOfRows(); ++r) {
      // Rows follow the target's reduced generators, whereas columns follow the source's restored
      // ones.
      const int rowComponent =
          componentOfVertex(b, labels, hb.m_reducedGenerators[0][static_cast<std::size_t>(r)].firstGenerator());
      EXPECT_EQ(entry(m, r, c), rowComponent == component ? 1 : 0) << "row " << r << " column " << c;
    }
  }
  (void)a;
}

// Planar grade 1: by duality the rank is the number of complement components of A that
// hold a complement cell of B, less the outer one.
int planarGradeOneRank(const CubeGrid<2>& a, const CubeGrid<2>& b) {
  const CubeGrid<2> bigA = detail::padded(a);
  const CubeGrid<2> bigB = detail::padded(b);
  std::vector<int> labels;
  detail::countComponents(bigA, false, false, &labels);
  std::vector<char> hit;
  // One index k serves both grids, so A and B must have the same size. A cell missing from B is
  // missing from A too and therefore has a label among A's complement components.
  for (std::size_t k = 0; k < bigB.present.size(); ++k) {
    if (bigB.present[k]) continue;
    const std::size_t label = static_cast<std::size_t>(labels[k]);
    if (hit.size() <= label) hit.resize(label + 1, 0);
    hit[label] = 1;
  }
  int count = 0;
  for (char h : hit) count += h;
  // The padding stays empty in both grids, so the outer component is always hit. If A has three
  // holes and B fills one completely, the count is 3 and the rank 2.
  return count - 1;
}

// With int scalars the dense product adds as integers: two paths through the middle set give 1 + 1
// = 2, which must become 0 before it can equal a matrix over Z2.
DenseMatrix product(const InclusionMatrix& x, const InclusionMatrix& y) {
  DenseMatrix p = denseOf(x) * denseOf(y);
  if (Coefficients::z2Matrices && std::is_same_v<Scalar, int>) {
    for (int r = 1; r <= p.numberOfRows(); ++r)
      for (int c = 1; c <= p.numberOfColumns(); ++c) p(r, c) = Scalar(static_cast<int>(p(r, c)) & 1);
  }
  return p;
}

// Checks that inclusions compose: going from A to C directly must equal going through B, whatever
// generators B chose.
template <int dim>
void checkNestedTriples(const Cube<dim>& sizes, int trials, unsigned seed) {
  std::mt19937 random(seed);
  for (int trial = 0; trial < trials; ++trial) {
    const CubeGrid<dim> a = randomGrid<dim>(sizes, 0.35, random);
    const CubeGrid<dim> b = randomSuperset<dim>(a, 0.3, random);
    const CubeGrid<dim> c = randomSuperset<dim>(b, 0.3, random);
    // An empty A is left out. All three grids are drawn before this test, so skipping does not
    // shift the random sequence of later trials.
    if (independentBetti(a)[0] == 0) continue;
    CRef<CubCellSetHomology<dim>> ha = homologyOf(a), hb = homologyOf(b), hc = homologyOf(c);
    CRef<Matrices> ab = CrbIncHom(ha(), hb()), bc = CrbIncHom(hb(), hc()), ac = CrbIncHom(ha(), hc());
    checkGradeZero(a, b, ha(), hb(), ab()[0]);
    checkGradeZero(a, c, ha(), hc(), ac()[0]);
    // The duality count holds in the plane only, and planarGradeOneRank accepts no other
    // dimension, hence the compile-time branch.
    if constexpr (dim == 2) {
      EXPECT_EQ(rankOf(ab()[1]), planarGradeOneRank(a, b)) << "trial " << trial;
      EXPECT_EQ(rankOf(ac()[1]), planarGradeOneRank(a, c)) << "trial " << trial;
    }
    for (int k = 0; k < dim; ++k) {
      const std::size_t g = static_cast<std::size_t>(k);
      // The later map stands on the left: (rows of C by B) times (rows of B by A) gives C by A.
      EXPECT_EQ(product(bc()[g], ab()[g]), denseOf(ac()[g])) << "grade " << k << " trial " << trial;
      EXPECT_EQ(ab()[g].numberOfRows(), hb().bettiNumber(k));
      EXPECT_EQ(ab()[g].numberOfColumns(), ha().bettiNumber(k));
    }
  }
}

TEST(CrbIncHom, RandomNestedPlanarSets) { checkNestedTriples<2>({10, 9}, 40, 7); }

// Solid sets have no independent rank for the higher grades; there the composition and the shapes
// carry the check.
TEST(CrbIncHom, RandomNestedSolidSets) { checkNestedTriples<3>({6, 5, 5}, 25, 8); }

// The rows of single-cell generators follow the target's list of generators, not the
// cells' order: with that list reversed the matrices are the same up to those rows, and
// each column still lists its rows in ascending order.
template <int dim>
void checkReversedCellRows(const Cube<dim>& sizes, int trials, unsigned seed) {
  std::mt19937 random(seed);
  int reversed = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const CubeGrid<dim> a = randomGrid<dim>(sizes, 0.45, random);
    const CubeGrid<dim> b = randomSuperset<dim>(a, 0.2, random);
    CRef<CubCellSetHomology<dim>> ha = homologyOf(a), hb = homologyOf(b);
    // Must be computed first, since the loop below reorders hb's generators in place.
    const CRef<Matrices> before = CrbIncHom(ha(), hb());
    const auto& homology = hb().m_homology();
    std::vector<int> firstCellRow;
    for (std::size_t k = 0; k < hb().m_reducedGenerators.size(); ++k) {
      auto& generators = hb().m_reducedGenerators[k];
      const int rows = static_cast<int>(generators.size());
      // The first s rows belong to the generators of the homology group and stay put; the rows
      // after them are single cells. Above topDim there is no group to read, so s is 0.
      const int s = static_cast<int>(k) <= homology.topDim
                        ? std::min(homology.groups[k].generators.numberOfColumns(), rows)
                        : 0;
      firstCellRow.push_back(s);
      std::reverse(generators.begin() + s, generators.end());
      // Reversing fewer than two rows changes nothing, so only grades with a real change count.
      reversed += rows - s > 1 ? 1 : 0;
    }
    const CRef<Matrices> after = CrbIncHom(ha(), hb());
    ASSERT_EQ(after().size(), before().size());
    for (std::size_t k = 0; k < after().size(); ++k) {
      const InclusionMatrix& x = before()[k];
      const InclusionMatrix& y = after()[k];
      ASSERT_EQ(y.numberOfRows(), x.numberOfRows());
      ASSERT_EQ(y.numberOfColumns(), x.numberOfColumns());
      const int s = k < firstCellRow.size() ? firstCellRow[k] : 0;
      for (int c = 0; c < y.numberOfColumns(); ++c) {
        // Starting at -1 admits row 0, and the strict comparison also rejects a row listed twice.
        int previous = -1;
        for (const auto& e : y.column(c)) {
          EXPECT_GT(e.row, previous) << "grade " << k << " column " << c;
          previous = e.row;
        }
        for (int r = 0; r < y.numberOfRows(); ++r) {
          // Undoes the reversal: with 5 rows and s = 2, rows 2, 3, 4 were 4, 3, 2, while rows 0
          // and 1 did not move.
          const int was = r < s ? r : y.numberOfRows() - 1 - (r - s);
          EXPECT_EQ(entry(y, r, c), entry(x, was, c)) << "grade " << k << " row " << r << " trial " << trial;
        }
      }
    }
  }
  EXPECT_GT(reversed, 0) << "no grade had two single-cell rows to reverse";
}

TEST(CrbIncHom, RowsOfCellsInAnyOrderOfTheGenerators) {
  checkReversedCellRows<2>({10, 9}, 10, 21);
  checkReversedCellRows<3>({6, 5, 5}, 10, 22);
}

TEST(CrbIncHom, TrueZ2MapWhereTheIntegerMapIsZero) {
  // A has one hole; B fills it so that the cycle bounds: the map is 0 in every variant.
  const std::vector<Cube<2>> a = {{0, 1}, {1, 0}, {1, 2}, {1, 3}, {2, 0}, {2, 2}, {2, 4}, {3, 3}};
  std::vector<Cube<2>> b = a;
  // The cube (2, 3) fills A's only hole, and (3, 1) closes a new one around (1, 1) and (2, 1).
  // Both sets thus have one grade 1 generator, and the 1 by 1 matrix must hold 0.
  b.push_back({2, 3});
  b.push_back({3, 1});
  CRef<CubCellSetHomology<2>> ha = homologyOf(gridOf<2>({5, 5}, a));
  CRef<CubCellSetHomology<2>> hb = homologyOf(gridOf<2>({5, 5}, b));
  CRef<Matrices> m = CrbIncHom(ha(), hb());
  ASSERT_EQ(m()[1].numberOfRows(), 1);
  ASSERT_EQ(m()[1].numberOfColumns(), 1);
  EXPECT_EQ(entry(m()[1], 0, 0), 0);
}

TEST(CrbIncHom, GradeWithoutSourceGeneratorsHasRowsButNoColumns) {
  // A is one square (no hole), B the ring around an empty centre plus that square.
  CRef<CubCellSetHomology<2>> ha = homologyOf(gridOf<2>({3, 3}, {{0, 0}}));
  CRef<CubCellSetHomology<2>> hb =
      homologyOf(gridOf<2>({3, 3}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
  CRef<Matrices> m = CrbIncHom(ha(), hb());
  // The row count must survive although no column exists to carry an entry.
  EXPECT_EQ(m()[1].numberOfRows(), 1);
  EXPECT_EQ(m()[1].numberOfColumns(), 0);
  CRef<Matrices> back = CrbIncHom(ha(), ha());
  EXPECT_EQ(back()[1].numberOfRows(), 0);
}

// A target without generators in a grade gets as many empty columns as the source has
// generators there.
TEST(CrbIncHom, GradesWithoutTargetRowsHaveEmptyColumns) {
  const std::vector<Cube<2>> ring = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  std::vector<Cube<2>> square = ring;
  square.push_back({1, 1});
  CRef<CubCellSetHomology<2>> hRing = homologyOf(gridOf<2>({3, 3}, ring));
  CRef<CubCellSetHomology<2>> hSquare = homologyOf(gridOf<2>({3, 3}, square));
  CRef<Matrices> m = CrbIncHom(hRing(), hSquare());
  ASSERT_EQ(m().size(), 3u);
  EXPECT_EQ(entry(m()[0], 0, 0), 1);
  EXPECT_EQ(m()[1], InclusionMatrix(0, 1));
  EXPECT_EQ(m()[2], InclusionMatrix(0, 0));

  // 26 cubes around one empty cell enclose a cavity but no tunnel, so grade 2 has a generator and
  // grade 1 has none.
  CubeGrid<3> hollow({3, 3, 3});
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x)
        if (x != 1 || y != 1 || z != 1) hollow.add({x, y, z});
  CubeGrid<3> solid = hollow;
  solid.add({1, 1, 1});
  CRef<CubCellSetHomology<3>> hHollow = homologyOf(hollow), hSolid = homologyOf(solid);
  CRef<Matrices> m3 = CrbIncHom(hHollow(), hSolid());
  ASSERT_GE(m3().size(), 3u);
  EXPECT_EQ(entry(m3()[0], 0, 0), 1);
  EXPECT_EQ(m3()[1], InclusionMatrix(0, 0));
  EXPECT_EQ(m3()[2], InclusionMatrix(0, 1));
}

// A level made to restore later, as the pipeline makes it, holds its restore index only
// while it restores: the matrices into it, made before it restores, its generators and
// the matrices out of it are those of a level restored at construction, and restoring a
// chain after throws in place of reading the freed index.
template <int dim>
void checkRestoringLater(const Cube<dim>& sizes, int trials, unsigned seed) {
  std::mt19937 random(seed);
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    const CubeGrid<dim> a = randomGrid<dim>(sizes, 0.35, random);
    const CubeGrid<dim> b = randomSuperset<dim>(a, 0.3, random);
    const CubeGrid<dim> c = randomSuperset<dim>(b, 0.3, random);
    if (independentBetti(a)[0] == 0) continue;
    CRef<CubCellSetHomology<dim>> ha = homologyOf(a), hb = homologyOf(b), hc = homologyOf(c);
    CRef<CubCellSetHomology<dim>> later(
        new CubCellSetHomology<dim>(cellSetOf(b), typename CubCellSetHomology<dim>::RestoreLater()));
    // Runs before restoreGenerators on purpose: a target has to work with its reduced generators
    // alone.
    CRef<Matrices> into = CrbIncHom(ha(), later());
    later().restoreGenerators();
    EXPECT_EQ(later().m_generators, hb().m_generators);
    EXPECT_EQ(into(), CrbIncHom(ha(), hb())());
    // Here `later` is the source, whose restored generators supply the columns, so this has to
    // follow the restoring.
    EXPECT_EQ(CrbIncHom(later(), hc())(), CrbIncHom(hb(), hc())());
    // A non-empty A lies in B, so B has a component and this element exists.
    Chain<PackedCell<dim>> vertex = later().m_reducedGenerators[0][0];
    EXPECT_THROW(later().restoreChain(vertex), std::logic_error);
  }
}

TEST(CrbIncHom, LevelsRestoredLaterGiveTheSameMatrices) {
  checkRestoringLater<2>({10, 9}, 10, 11);
  checkRestoringLater<3>({6, 5, 5}, 8, 12);
}

// The target's transport scratch is released when the matrices are done and when
// CrbIncHom throws (here: the target exceeds the cell codes).
TEST(CrbIncHom, ReleasesTheTransportScratchAlsoWhenItThrows) {
  // Collared, the strips are 2 * 3 + 5 = 11 and 2 * 510 + 5 = 1025 cells long; the second exceeds
  // the limit of 1023.
  for (const int cubes : {3, 510}) {
    CubeGrid<3> grid({cubes, 1, 1});
    for (int x = 0; x < cubes; ++x) grid.add({x, 0, 0});
    CRef<CubCellSetHomology<3>> h = homologyOf(grid);
    Chain<PackedCell<3>> vertex = h().m_generators[0].chain(0);
    h().restoreChain(vertex);
    // Scratch must exist beforehand, or the zero expected at the end would prove nothing.
    ASSERT_GT(h().transportScratchSums(), 0u);
    bool thrown = false;
    try {
      CrbIncHom(h(), h());
    } catch (const std::string&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, cubes == 510);
    EXPECT_EQ(h().transportScratchSums(), 0u) << cubes << " cubes";
  }
}

TEST(CrbIncHom, SizeCheckUsesTheLargestCoordinate) {
  // A strip of n cubes along one axis has 2 n + 5 cells there once collared.
  struct Case {
    int dim;
    int axis;
    int cubes;
    bool fits;
  };
  // Cases sit on both sides of each limit: 2 * 509 + 5 = 1023 fits and 510 cubes give 1025; in the
  // plane 32765 cubes give 65535 and 32766 give 65537.
  for (const Case& c : {Case{3, 0, 509, true}, Case{3, 0, 510, false}, Case{3, 2, 509, true},
                        Case{3, 1, 510, false}, Case{2, 1, 32765, true}, Case{2, 1, 32766, false}}) {
    std::string thrown;
    try {
      if (c.dim == 2) {
        Cube<2> sizes = {1, 1};
        sizes[static_cast<std::size_t>(c.axis)] = c.cubes;
        CubeGrid<2> grid(sizes);
        // One cube at the origin is enough, because the extent of the grid decides and not the
        // cubes present.
        grid.add({0, 0});
        CRef<CubCellSetHomology<2>> h = homologyOf(grid);
        CrbIncHom(h(), h());
      } else {
        Cube<3> sizes = {1, 1, 1};
        sizes[static_cast<std::size_t>(c.axis)] = c.cubes;
        CubeGrid<3> grid(sizes);
        grid.add({0, 0, 0});
        CRef<CubCellSetHomology<3>> h = homologyOf(grid);
        CrbIncHom(h(), h());
      }
    } catch (const std::string& message) {
      thrown = message;
    }
    const std::string expected = std::string("CrbIncHom: CubCellSet exceeds the maximum allowed size ") +
                                 (c.dim == 2 ? "65535" : "1023") + " in direction " + std::to_string(c.axis);
    // An empty string means that nothing was thrown.
    EXPECT_EQ(thrown, c.fits ? std::string() : expected) << c.dim << "-D axis " << c.axis << " " << c.cubes;
  }
}

}  // namespace
