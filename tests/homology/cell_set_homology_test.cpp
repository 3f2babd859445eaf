/*
 * Checks how planar and solid cube sets are reduced to homology generators, against hand-worked
 * examples, captured log text and an independent Betti count. A grid becomes a cell set, which the
 * homology constructor collars and reduces in place while a full set is kept beside it; the
 * generators of the reduced set are then restored to chains of the full one at once, later or not
 * at all. Projecting a restored chain must give back its reduced generator, which closes the
 * circle in the random and far-corner checks. The log switch fcout.on is shared by the whole
 * program, so tests that read the log turn it on just for one construction.
 */
#include "homology/cell_set_homology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cubical/box_limits.h"
#include "homology/reduction_factor.h"
#include "run/run_support.h"
#include "tests/homology/chain_checks.h"
#include "tests/homology/cube_sets.h"
#include "tests/homology/stored_chains.h"

namespace {

using Cell2 = PackedCell<2>;
using Chain2 = Chain<Cell2>;
using Scalar = Coefficients::Scalar;

// Takes coordinates of the collared closure, where cube n covers 2n + 2 to 2n + 4 on an axis. An
// even coordinate is a grid point and an odd one the interval between two: cube (0,0) has its low
// corner at (2,2) and its square at (3,3).
Cell2 cell(int x, int y) {
  const int c[2] = {x, y};
  return Cell2::fromCoordinates(c);
}

// Runs the whole construction on a grid; the flag true restores the generators to the full set
// before the constructor returns.
template <int dim>
CRef<CubCellSetHomology<dim>> homologyOf(const CubeGrid<dim>& grid) {
  return CRef<CubCellSetHomology<dim>>(new CubCellSetHomology<dim>(cellSetOf(grid), true));
}

// The 3 x 3 block without its middle cube. Its closure has 7 * 7 - 1 = 48 cells: just the middle
// square is missing, since the edges and corners around the hole belong to the neighbouring cubes
// too.
const std::vector<Cube<2>> kRing = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};

TEST(ReductionFactor, FourDecimalsHalvesUp) {
  struct Case {
    int before, after;
    const char* text;
  };
  // The factor is the share of cells removed, in percent: 48 to 4 gives 100 * 44 / 48 = 91.6667.
  // The case 0 to 0 must print 0 although there is nothing to divide by.
  for (const Case& c : {Case{8, 1, "87.5"}, Case{3, 1, "66.6667"}, Case{7, 2, "71.4286"}, Case{5, 5, "0"},
                        Case{9, 1, "88.8889"}, Case{48, 4, "91.6667"}, Case{0, 0, "0"}}) {
    std::ostringstream out;
    out << reductionFactor(c.before, c.after);
    EXPECT_EQ(out.str(), c.text) << c.before << " -> " << c.after;
  }
}

// The log lines of one construction, stopwatch figures masked.
std::vector<std::string> constructionLines(const CubeGrid<2>& grid) {
  // The lines are written during construction, so both the switch and the capture have to be in
  // place before homologyOf runs.
  fcout.on = true;
  testing::internal::CaptureStdout();
  CRef<CubCellSetHomology<2>> h = homologyOf(grid);
  std::string text = testing::internal::GetCapturedStdout();
  fcout.on = false;
  // The character class also takes signs and exponents, as very short times may print like 1e-06.
  // It matches no letters of nan or inf, so such a figure stays in the line and fails the
  // comparison.
  const std::regex stopwatch("[-0-9.e+]+ proc secs \\([-0-9.e+]+ world secs\\)");
  text = std::regex_replace(text, stopwatch, "<T>");
  // Masks the time per chain but leaves the count before it, so the number of restored chains is
  // still compared.
  const std::regex perChain("chains in [-0-9.e+]+ sec");
  text = std::regex_replace(text, perChain, "chains in <t> sec");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One square has 3 * 3 = 9 cells and shrinks to a single vertex, a factor of 100 * 8 / 9 =
// 88.8889%. No algebraic pair is left to reduce, and grades 1 and 2 restore nothing but still log
// their lines.
TEST(CubCellSetHomology, LogLinesOfOneSquare) {
  const std::vector<std::string> expected = {
      "Reduction starting with 9 cells",
      "Starting free coface collapses.",
      "  coReduceCompactSet reduced to 1 cells.",
      "  * * * Reduction factor is 88.8889% * * * ",
      "Reduced in <T> to 1 cells.",
      "Algebraic reductions (KMS) of 0 pairs in <T>",
      "   >>> Restored 1 chains in <t> sec per chain",
      "   >>> Restoring in dim 0 took <T>",
      "   >>> Restored 0 chains in <t> sec per chain",
      "   >>> Restoring in dim 1 took <T>",
      "   >>> Restored 0 chains in <t> sec per chain",
      "   >>> Restoring in dim 2 took <T>",
      "Restoring took <T>",
  };
  EXPECT_EQ(constructionLines(gridOf<2>({1, 1}, {{0, 0}})), expected);
}

TEST(CubCellSetHomology, EmptyDimensionReportsZeroPerChain) {
  fcout.on = true;
  testing::internal::CaptureStdout();
  CRef<CubCellSetHomology<2>> h = homologyOf(gridOf<2>({1, 1}, {{0, 0}}));
  const std::string text = testing::internal::GetCapturedStdout();
  fcout.on = false;
  // Searches the unmasked text, because the mask of constructionLines would hide which number was
  // printed. Grades 1 and 2 of a square have no chains, so the average has to come out as 0
  // without a division by zero chains.
  EXPECT_NE(text.find("   >>> Restored 0 chains in 0 sec per chain\n"), std::string::npos);
}

TEST(CubCellSetHomology, RingLinesAndGenerators) {
  const std::vector<std::string> lines = constructionLines(gridOf<2>({3, 3}, kRing));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Reduction starting with 48 cells");
  EXPECT_EQ(lines[2], "  coReduceCompactSet reduced to 4 cells.");
  EXPECT_EQ(lines[3], "  * * * Reduction factor is 91.6667% * * * ");
  // The one pair takes two of the four remaining cells; the other two are the vertex and the edge
  // expected as reduced generators below.
  EXPECT_EQ(lines[5], "Algebraic reductions (KMS) of 1 pairs in <T>");
  EXPECT_NE(lines[6], "Smith took <T>");

  CRef<CubCellSetHomology<2>> h = homologyOf(gridOf<2>({3, 3}, kRing));
  EXPECT_EQ(h().m_homology().topDim, -1);
  ASSERT_EQ(h().m_generators.size(), 3u);
  EXPECT_EQ(h().m_reducedGenerators[0], (std::vector<Chain2>{Chain2(cell(2, 2))}));
  EXPECT_EQ(h().m_reducedGenerators[1], (std::vector<Chain2>{Chain2(cell(5, 8))}));
  EXPECT_TRUE(h().m_generators[2].empty());
  EXPECT_EQ(chainsOf(h().m_generators[0]), (std::vector<Chain2>{Chain2(cell(2, 2))}));

  // The restored edge (5,8) is the cycle of eight edges around the hole.
  const int sign = Coefficients::z2Log ? 1 : -1;
  // The cycle runs around the middle column of cubes, x from 4 to 6 and y from 2 to 8, and so
  // encloses the hole. Over the integers the left side and the top have coefficient 1, the right
  // side and the bottom -1; a Z2 log makes all of them 1.
  Chain2 cycle;
  const int edges[8][2] = {{5, 2}, {4, 3}, {6, 3}, {4, 5}, {6, 5}, {4, 7}, {6, 7}, {5, 8}};
  for (int k = 0; k < 8; ++k) cycle.set(cell(edges[k][0], edges[k][1]), Scalar(k % 2 == 0 ? sign : 1));
  ASSERT_EQ(h().m_generators[1].size(), 1u);
  EXPECT_EQ(h().m_generators[1].chain(0), cycle);
  EXPECT_EQ(h().bettiNumber(0), 1);
  EXPECT_EQ(h().bettiNumber(1), 1);
  EXPECT_EQ(h().bettiNumber(2), 0);
  // A grade above the dimension has to answer 0 rather than read past the stored generators.
  EXPECT_EQ(h().bettiNumber(7), 0);
}

TEST(CubCellSetHomology, GivenSetIsCollaredAndReducedInPlace) {
  CRef<CubCellSet<2>> set = cellSetOf(gridOf<2>({3, 3}, kRing));
  CubCellSetHomology<2> h(set, true);
  // Three cubes give 2 * 3 + 1 = 7 cells along an axis, and the collar adds two on each side: 11.
  EXPECT_EQ(set().axisSize(0), 11);
  EXPECT_EQ(set().cardinality(), 4);
  // The caller's set is the reduced set itself, not a copy, so after construction the caller no
  // longer holds the original 48 cells. Those are found in m_fullSet, which carries no reduction
  // pairs.
  EXPECT_EQ(&h.m_reducedSet(), &set());
  EXPECT_EQ(h.m_fullSet().cardinality(), 48);
  EXPECT_TRUE(h.m_fullSet().m_reductionPairs.empty());
  EXPECT_EQ(set().m_reductionPairs.size(), 23u);
}

TEST(CubCellSetHomology, WithoutRestoringGeneratorsStayReduced) {
  CubCellSetHomology<2> h(cellSetOf(gridOf<2>({3, 3}, kRing)), false);
  // With the flag false the generators stay chains of the reduced set, equal term by term to
  // m_reducedGenerators.
  EXPECT_EQ(chainsOf(h.m_generators), h.m_reducedGenerators);
}

TEST(CubCellSetHomology, EmptySetHasNoGenerators) {
  CRef<CubCellSetHomology<2>> h = homologyOf(gridOf<2>({3, 2}, {}));
  EXPECT_EQ(h().bettiNumber(0), 0);
  EXPECT_EQ(h().bettiNumber(1), 0);
  // The inclusion of an empty set into itself still yields one matrix, with no rows, instead of an
  // empty list.
  CRef<std::vector<InclusionMatrix>> m = CrbIncHom(h(), h());
  ASSERT_EQ(m().size(), 1u);
  EXPECT_EQ(m()[0].numberOfRows(), 0);
}

TEST(CubCellSetHomology, ManySeparatePartsOneVertexEach) {
  // 62,500 cubes, none touching another: one start vertex and one generator per cube.
  CubeGrid<2> grid({500, 500});
  // Steps of 2 leave a gap of one cube, so neighbours do not even share a corner: 250 * 250 =
  // 62,500 parts.
  for (int y = 0; y < 500; y += 2)
    for (int x = 0; x < 500; x += 2) grid.add({x, y});
  CRef<CubCellSetHomology<2>> h = homologyOf(grid);
  EXPECT_EQ(h().bettiNumber(0), 62500);
  EXPECT_EQ(h().bettiNumber(1), 0);
  EXPECT_EQ(h().m_reducedSet().cardinality(), 62500);
}

// A ring of eight cubes (in the last layer in 3-D) in the far corner of the largest box a
// level file may give: its cells have the largest codes and bit indices.
template <int dim>
void checkRingInTheFarCorner() {
  Cube<dim> sizes;
  sizes.fill(maxBoxSide<dim>);
  EuclBitSetT<BitmapT, dim> cubes(sizes.data(), true);
  const int last = maxBoxSide<dim> - 1;
  for (int y = last - 2; y <= last; ++y) {
    for (int x = last - 2; x <= last; ++x) {
      if (x == last - 1 && y == last - 1) continue;
      // The row is addressed by y alone in the plane and by y and the layer in 3-D, so the branch
      // has to be chosen at compile time.
      if constexpr (dim == 2) {
        EuclBitSetT<BitmapT, dim>::setRowBit(cubes.rowWords(y), x);
      } else {
        EuclBitSetT<BitmapT, dim>::setRowBit(cubes.rowWords(y, last), x);
      }
    }
  }
  CRef<CubCellSet<dim>> cells(new CubCellSet<dim>(cubes));
  CubCellSetHomology<dim> h(cells, true);
  EXPECT_EQ(h.bettiNumber(0), 1);
  EXPECT_EQ(h.bettiNumber(1), 1);
  // In 3-D the ring is one layer thick and its hole is open on both faces, so it encloses no
  // cavity.
  if (dim == 3) {
    EXPECT_EQ(h.bettiNumber(2), 0);
  }
  ASSERT_EQ(h.m_generators[1].size(), 1u);
  const auto loop = h.m_generators[1].chain(0);
  EXPECT_TRUE(isCycle(loop));
  EXPECT_TRUE(liesIn(loop, h.m_fullSet()));
  // The loop winds around the hole: it has an edge on each side of the middle cube, and
  // the collared closure puts the last cubes' cells at 2 (n - 1) + 2 .. 2 n + 2.
  int coordinateRange[2] = {maxCellAxis<dim>, 0};
  for (const auto& entry : loop) {
    coordinateRange[0] = std::min(coordinateRange[0], entry.first.coordinate(0));
    coordinateRange[1] = std::max(coordinateRange[1], entry.first.coordinate(0));
  }
  // The middle cube covers 2 * (last - 1) + 2 to 2 * last + 2 on axis 0. A loop around it must
  // reach both of these ends, while one that merely closes up beside the hole would miss one of
  // them.
  EXPECT_LE(coordinateRange[0], 2 * (last - 1) + 2);
  EXPECT_GE(coordinateRange[1], 2 * last + 2);
  EXPECT_EQ(h.m_fullSet().axisSize(0), maxCellAxis<dim>);
  // Projects a copy, as projectChain changes its argument.
  auto projected = loop;
  h.projectChain(projected);
  if (!Coefficients::z2Log || std::is_same_v<Scalar, quorl::vectalg::Z2Scalar>) {
    EXPECT_EQ(projected, h.m_reducedGenerators[1][0]);
  }
}

TEST(CubCellSetHomology, RingInTheFarCornerOfTheLargestPlanarBox) { checkRingInTheFarCorner<2>(); }

TEST(CubCellSetHomology, RingInTheFarCornerOfTheLargestSolidBox) { checkRingInTheFarCorner<3>(); }

// Random sets: Betti numbers against the independent count, restored generators are
// cycles of the set, and the generators project back to the reduced ones.
template <int dim>
void checkRandomSets(const Cube<dim>& sizes, const std::vector<double>& densities, int perDensity,
                     unsigned seed) {
  // One generator feeds every density and trial in turn, so changing the densities or the number
  // of trials also changes the grids drawn after that point.
  std::mt19937 random(seed);
  for (double density : densities) {
    for (int trial = 0; trial < perDensity; ++trial) {
      const CubeGrid<dim> grid = randomGrid<dim>(sizes, density, random);
      const std::vector<int> expected = independentBetti(grid);
      // No component means the grid came out empty; that case has its own test.
      if (expected[0] == 0) continue;
      CRef<CubCellSetHomology<dim>> h = homologyOf(grid);
      for (int k = 0; k < dim; ++k)
        ASSERT_EQ(h().bettiNumber(k), expected[static_cast<std::size_t>(k)])
            << "dim " << dim << " density " << density << " trial " << trial << " grade " << k;
      for (std::size_t k = 0; k < h().m_generators.size(); ++k) {
        for (std::size_t g = 0; g < h().m_generators[k].size(); ++g) {
          const auto chain = h().m_generators[k].chain(g);
          // An empty chain would pass the cycle and containment checks below without showing
          // anything.
          ASSERT_FALSE(chain.empty());
          EXPECT_TRUE(liesIn(chain, h().m_fullSet()));
          if (k > 0) {
            EXPECT_TRUE(isCycle(chain)) << "grade " << k << " generator " << g;
          }
          auto projected = chain;
          h().projectChain(projected);
          // A Z2 log gives coefficients 1, the reduced generators' classes mod 2.
          if (!Coefficients::z2Log || std::is_same_v<Scalar, quorl::vectalg::Z2Scalar>) {
            EXPECT_EQ(projected, h().m_reducedGenerators[k][g]) << "grade " << k << " generator " << g;
          }
        }
      }
    }
  }
}

TEST(CubCellSetHomology, RandomPlanarSetsAgreeWithAnIndependentCount) {
  // Many small boxes first, 4 * 25 = 100 grids, then a few larger ones, 3 * 8 = 24.
  checkRandomSets<2>({9, 7}, {0.3, 0.5, 0.6, 0.75}, 25, 11);
  checkRandomSets<2>({40, 33}, {0.55, 0.7, 0.85}, 8, 12);
}

TEST(CubCellSetHomology, RandomSolidSetsAgreeWithAnIndependentCount) {
  checkRandomSets<3>({5, 4, 4}, {0.3, 0.5, 0.7}, 20, 21);
  checkRandomSets<3>({12, 10, 9}, {0.25, 0.45, 0.65, 0.8}, 6, 22);
}

// Restored later, the generators are those restored at once, though the log's
// coboundaries go as soon as the restore index holds them; the index is not built from
// the log again.
template <int dim>
void checkRestoringLater(const Cube<dim>& sizes, double density, unsigned seed) {
  using Homology = CubCellSetHomology<dim>;
  std::mt19937 random(seed);
  // Counts the trials whose log gave up its coboundaries, which does not have to happen in each
  // one.
  int released = 0;
  for (int trial = 0; trial < 6; ++trial) {
    const CubeGrid<dim> grid = randomGrid<dim>(sizes, density, random);
    CRef<Homology> atOnce(new Homology(cellSetOf(grid), true));
    CRef<Homology> later(new Homology(cellSetOf(grid), typename Homology::RestoreLater()));
    ASSERT_TRUE(later().m_complex().reductions().holdsCoboundaries());
    later().restoreGenerators();
    ASSERT_EQ(later().m_generators.size(), atOnce().m_generators.size());
    for (std::size_t k = 0; k < atOnce().m_generators.size(); ++k)
      EXPECT_EQ(chainsOf(later().m_generators[k]), chainsOf(atOnce().m_generators[k])) << "trial " << trial;
    // Restoring within the constructor leaves the log whole; just the later restoring may release
    // the coboundaries.
    EXPECT_TRUE(atOnce().m_complex().reductions().holdsCoboundaries());
    if (later().m_complex().reductions().holdsCoboundaries()) continue;
    ++released;
    // Once the coboundaries are gone a second restoring has nothing to build its index from, and
    // must throw rather than return wrong chains.
    EXPECT_THROW(later().restoreGenerators(), std::logic_error);
  }
  // Without this the test could pass with no trial ever reaching the check that a second restoring
  // throws.
  EXPECT_GT(released, 0);
}

TEST(CubCellSetHomology, RestoringLaterReleasesTheLogsCoboundaries) {
  checkRestoringLater<2>({30, 30}, 0.6, 31);
  checkRestoringLater<3>({10, 10, 10}, 0.5, 32);
}

}  // namespace
