#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <type_traits>
#include <vector>

#include "homology/cell_set_homology.h"
#include "homology/complex_homology.h"
#include "homology/smith_coordinates.h"
#include "homology/sparse_accumulator.h"
#include "tests/homology/chain_builders.h"
#include "tests/homology/chain_checks.h"
#include "tests/homology/cube_sets.h"
#include "tests/homology/stored_chains.h"

namespace {

using Cell2 = PackedCell<2>;
using Chain2 = Chain<Cell2>;
using Scalar = Coefficients::Scalar;
constexpr bool kZ2Chains = Coefficients::z2Log;

using chain_builders::cell;
using chain_builders::chainOf;

CRef<CubCellSetHomology<2>> homologyOf(const Cube<2>& sizes, const std::vector<Cube<2>>& cubes) {
  return CRef<CubCellSetHomology<2>>(new CubCellSetHomology<2>(cellSetOf(gridOf<2>(sizes, cubes)), true));
}

const std::vector<Cube<2>> kRing = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};

TEST(ChainTransport, RingGeneratorsRoundTrip) {
  CRef<CubCellSetHomology<2>> h = homologyOf({3, 3}, kRing);
  Chain2 vertex(cell(2, 2));
  h().restoreChain(vertex);
  EXPECT_EQ(vertex, Chain2(cell(2, 2)));
  Chain2 cycle = h().m_generators[1].chain(0);
  h().projectChain(cycle);
  EXPECT_EQ(cycle, Chain2(cell(5, 8)));
}

TEST(ChainTransport, EvenCoefficientsVanishInZ2Chains) {
  CRef<CubCellSetHomology<2>> h = homologyOf({3, 3}, kRing);
  Chain2 twice = chainOf({{cell(5, 8), 2}});
  h().restoreChain(twice);
  if (kZ2Chains) {
    EXPECT_TRUE(twice.empty());
  } else {
    EXPECT_EQ(twice, h().m_generators[1].chain(0).multipliedBy(Scalar(2)));
    h().projectChain(twice);
    EXPECT_EQ(twice, chainOf({{cell(5, 8), 2}}));
  }
}

TEST(ChainTransport, EmptyChainsAndVertexChainsOnRestore) {
  CRef<CubCellSetHomology<2>> h = homologyOf({3, 3}, kRing);
  Chain2 empty;
  h().restoreChain(empty);
  EXPECT_TRUE(empty.empty());
  h().projectChain(empty);
  EXPECT_TRUE(empty.empty());
  // A chain of vertices comes back from restoring as it was.
  Chain2 vertices = chainOf({{cell(2, 2), 3}, {cell(4, 4), 1}});
  const Chain2 before = vertices;
  h().restoreChain(vertices);
  EXPECT_EQ(vertices, before);
}

TEST(ChainTransport, ProjectionThroughTheAlgebraicLog) {
  CRef<CubCellSetHomology<2>> h = homologyOf({3, 3}, kRing);
  // (5,6) was reduced with the square (5,7) whose boundary is (5,6) - (5,8).
  Chain2 edge(cell(5, 6));
  h().projectChain(edge);
  EXPECT_EQ(edge, Chain2(cell(5, 8)));
  // Cells removed by the coreduction vanish from chains of dimension 1 and more.
  Chain2 removed = chainOf({{cell(3, 2), 1}, {cell(2, 3), -1}});
  h().projectChain(removed);
  EXPECT_TRUE(removed.empty());
}

// A ring of cubes around a square hole of the given side.
std::vector<Cube<2>> squareRing(int hole) {
  std::vector<Cube<2>> cubes;
  for (int i = 0; i <= hole + 1; ++i)
    for (const Cube<2>& c : {Cube<2>{i, 0}, Cube<2>{i, hole + 1}, Cube<2>{0, i}, Cube<2>{hole + 1, i}})
      cubes.push_back(c);
  return cubes;
}

// The loop of a wide ring has more edges than a scratch sum keeps between chains: one
// transport restores it, then short chains, then it again, each as the first time.
TEST(ChainTransport, ALongLoopAndShortChainsRestoredByOneTransport) {
  const int hole = 4200;
  const std::vector<Cube<2>> ring = squareRing(hole);
  CRef<CubCellSetHomology<2>> h = homologyOf({hole + 2, hole + 2}, ring);
  ASSERT_EQ(h().m_generators[1].size(), 1u);
  const Chain2 loop = h().m_generators[1].chain(0);
  EXPECT_EQ(loop.size(), 4u * (hole + 1)) << "the loop runs through the middle of the ring";
  EXPECT_GT(loop.size(), (SparseAccumulator<Cell2, Scalar>::keptSlots / 2));
  EXPECT_TRUE(isCycle(loop));
  EXPECT_TRUE(liesIn(loop, h().m_fullSet()));
  for (int round = 0; round < 2; ++round) {
    Chain2 vertex(cell(2, 2));
    h().restoreChain(vertex);
    EXPECT_EQ(vertex, Chain2(cell(2, 2)));
    Chain2 again = h().m_reducedGenerators[1][0];
    h().restoreChain(again);
    EXPECT_EQ(again, loop) << "round " << round;
  }
  // A sum in a small box gives the same chains as before the long one.
  CRef<CubCellSetHomology<2>> small = homologyOf({3, 3}, kRing);
  Chain2 cycle = small().m_reducedGenerators[1][0];
  small().restoreChain(cycle);
  EXPECT_EQ(cycle, small().m_generators[1].chain(0));
}

// Vertex chains move to the start vertex of their part, coefficients summed per part
// (mod 2 where chains are Z2 chains).
TEST(ChainTransport, VertexChainsProjectOntoStartVerticesPerPart) {
  CRef<CubCellSetHomology<2>> h = homologyOf({3, 3}, {{0, 0}, {2, 2}});  // starts (2,2) and (6,6)
  struct Case {
    Chain2 chain;
    Chain2 integer;
    Chain2 z2;
  };
  const std::vector<Case> cases = {
      {chainOf({{cell(4, 4), 1}, {cell(8, 8), 1}}), chainOf({{cell(2, 2), 1}, {cell(6, 6), 1}}),
       chainOf({{cell(2, 2), 1}, {cell(6, 6), 1}})},
      {chainOf({{cell(4, 2), 1}, {cell(4, 4), 1}}), chainOf({{cell(2, 2), 2}}), Chain2()},
      {chainOf({{cell(4, 2), -1}}), chainOf({{cell(2, 2), -1}}), chainOf({{cell(2, 2), 1}})},
      {chainOf({{cell(2, 2), 1}, {cell(4, 4), 1}, {cell(6, 6), 1}}), chainOf({{cell(2, 2), 2}, {cell(6, 6), 1}}),
       chainOf({{cell(6, 6), 1}})},
      {chainOf({{cell(4, 2), 1}, {cell(4, 4), -1}}), Chain2(), Chain2()},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    Chain2 chain = cases[k].chain;
    h().projectChain(chain);
    EXPECT_EQ(chain, kZ2Chains ? cases[k].z2 : cases[k].integer) << "case " << k;
  }
}

// The homology of a random set of cubes, its generators restored.
template <int dim>
CRef<CubCellSetHomology<dim>> randomHomology(const Cube<dim>& sizes, std::mt19937& random) {
  return CRef<CubCellSetHomology<dim>>(
      new CubCellSetHomology<dim>(cellSetOf(randomGrid<dim>(sizes, 0.6, random)), true));
}

// The cells of the reduced set, by dimension.
template <int dim>
std::vector<std::vector<PackedCell<dim>>> keptCellsByDimension(const CubCellSetHomology<dim>& h) {
  std::vector<std::vector<PackedCell<dim>>> kept(dim + 1);
  h.m_reducedSet().forEachCell([&](const CellPosition<dim>& p) {
    const PackedCell<dim> c = PackedCell<dim>::fromCoordinates(p.coord);
    kept[static_cast<std::size_t>(c.dimension())].push_back(c);
  });
  return kept;
}

// The projection by its definition: the kept cells (mod 2 where the coreduction log is a
// Z2 log), then every record of the algebraic log in turn.
template <int dim>
Chain<PackedCell<dim>> replayEveryRecord(const CubCellSetHomology<dim>& h, const Chain<PackedCell<dim>>& chain) {
  Chain<PackedCell<dim>> x;
  for (const auto& entry : chain) {
    if (kZ2Chains && static_cast<int>(entry.second) % 2 == 0) continue;
    if (h.m_reducedSet().contains(entry.first)) x.append(entry.first, kZ2Chains ? Scalar(1) : entry.second);
  }
  if (x.empty()) return x;
  const int d = x.firstGenerator().dimension();
  const auto& log = h.m_complex().reductions();
  for (std::size_t r = 0; r < log.size(); ++r) {
    const auto record = log[r];
    if (record.dim - 1 == d) {
      const Scalar m = x.coefficient(record.b);
      if (m == Scalar(0)) continue;
      Chain<PackedCell<dim>> boundary;
      for (const auto& entry : record.boundaryA) boundary.append(entry.first, entry.second);
      x.addMultiple(boundary, -m);
    } else if (record.dim == d) {
      x.erase(record.a);
    }
  }
  return x;
}

// Chains of dimension 1 and up, projected together, against the replay of the whole log
// on each alone: the generators (cycles), random chains of kept cells that share cells,
// repeats and an empty chain, the dimensions mixed in one call.
template <int dim>
void checkProjectionAgainstReplay(const Cube<dim>& sizes, int trials, unsigned seed) {
  std::mt19937 random(seed);
  for (int trial = 0; trial < trials; ++trial) {
    CRef<CubCellSetHomology<dim>> h = randomHomology<dim>(sizes, random);
    const std::vector<std::vector<PackedCell<dim>>> kept = keptCellsByDimension(h());
    std::vector<Chain<PackedCell<dim>>> chains;
    for (std::size_t k = 1; k < h().m_generators.size(); ++k)
      for (const auto& g : chainsOf(h().m_generators[k])) chains.push_back(g);
    std::uniform_int_distribution<int> coefficient(-2, 2);
    for (int d = 1; d < dim; ++d) {
      const auto& cells = kept[static_cast<std::size_t>(d)];
      if (cells.empty()) continue;
      std::uniform_int_distribution<std::size_t> pick(0, cells.size() - 1);
      for (int c = 0; c < 30; ++c) {
        Chain<PackedCell<dim>> chain;
        for (int t = 0; t < 1 + c % 6; ++t) chain.add(cells[pick(random)], Scalar(kZ2Chains ? 1 : coefficient(random)));
        chains.push_back(chain);
      }
    }
    if (!chains.empty()) chains.push_back(chains.front());
    chains.push_back(Chain<PackedCell<dim>>());
    // Each chain's projection is taken once.
    std::vector<Chain<PackedCell<dim>>> projected(chains.size());
    std::vector<std::atomic<int>> taken(chains.size());
    h().projectChains(ChainStore<PackedCell<dim>, Scalar>(chains), [&](std::size_t c, Chain<PackedCell<dim>>& chain) {
      projected[c] = std::move(chain);
      ++taken[c];
    });
    for (std::size_t c = 0; c < chains.size(); ++c) ASSERT_EQ(taken[c], 1) << "chain " << c;
    for (std::size_t c = 0; c < chains.size(); ++c)
      EXPECT_EQ(projected[c], replayEveryRecord(h(), chains[c])) << "trial " << trial << " chain " << c << " " << chains[c];
  }
}

TEST(ChainTransport, ProjectedChainsEqualTheReplayOfTheWholeLog) {
  checkProjectionAgainstReplay<2>({12, 11}, 12, 3);
  checkProjectionAgainstReplay<3>({6, 5, 6}, 8, 4);
}

// Restored generators of random sets are cycles of the full set that project back onto
// the chains they were restored from, in every dimension and along every axis (the
// coreduction replay finds each removed cell from its face's entry, in 2-D and 3-D).
template <int dim>
void checkRestoredGenerators(const Cube<dim>& sizes, int trials, unsigned seed) {
  std::mt19937 random(seed);
  int chains = 0;
  for (int trial = 0; trial < trials; ++trial) {
    CRef<CubCellSetHomology<dim>> h = randomHomology<dim>(sizes, random);
    for (std::size_t k = 1; k < h().m_generators.size(); ++k) {
      for (std::size_t g = 0; g < h().m_generators[k].size(); ++g) {
        const auto restored = h().m_generators[k].chain(g);
        EXPECT_TRUE(isCycle(restored)) << "trial " << trial << " " << restored;
        EXPECT_TRUE(liesIn(restored, h().m_fullSet()));
        auto projected = restored;
        h().projectChain(projected);
        EXPECT_EQ(projected, h().m_reducedGenerators[k][g]) << "trial " << trial;
        ++chains;
      }
    }
  }
  EXPECT_GT(chains, trials) << "the sets have generators to restore";
}

TEST(ChainTransport, RestoredGeneratorsAreCyclesThatProjectBack) {
  checkRestoredGenerators<2>({14, 13}, 10, 5);
  checkRestoredGenerators<3>({7, 6, 7}, 8, 6);
}

// Restoring through the algebraic log by its definition: every record of the chain's
// dimension in turn, from the last to the first, takes minus the scalar product of the
// chain with its coboundaryB as the coefficient added to its a.
template <int dim>
Chain<PackedCell<dim>> restoreByEveryRecord(const CubCellSetHomology<dim>& h, Chain<PackedCell<dim>> x) {
  const int d = x.firstGenerator().dimension();
  const auto& log = h.m_complex().reductions();
  for (std::size_t r = log.size(); r-- > 0;) {
    const auto record = log[r];
    if (record.dim != d) continue;
    Scalar s(0);
    for (const auto& entry : record.coboundaryB) s += entry.second * x.coefficient(entry.first);
    x.add(record.a, -s);
  }
  return x;
}

// Restoring sums each record's scalar product from the shares of the cells as they are
// set: chains of several kept cells, with coefficients, meet records several times, where
// shares add up and cancel. On the kept cells (the coreduction adds only the cells it
// removed) they restore as by the definition, and a transport that looks every
// coefficient up in the log's records restores them alike.
template <int dim>
void checkRestoredChainsOfKeptCells(const Cube<dim>& sizes, int trials, unsigned seed) {
  std::mt19937 random(seed);
  int met = 0;
  for (int trial = 0; trial < trials; ++trial) {
    CRef<CubCellSetHomology<dim>> h = randomHomology<dim>(sizes, random);
    const std::vector<std::vector<PackedCell<dim>>> kept = keptCellsByDimension(h());
    const ChainTransport<dim> lookingUp(h().m_fullSet(), h().m_reducedSet(), h().m_complex(), 0);
    std::uniform_int_distribution<int> coefficient(-3, 3);
    for (int d = 1; d <= dim; ++d) {
      const auto& cells = kept[static_cast<std::size_t>(d)];
      if (cells.empty()) continue;
      std::uniform_int_distribution<std::size_t> pick(0, cells.size() - 1);
      for (int c = 0; c < 20; ++c) {
        Chain<PackedCell<dim>> chain;
        for (int t = 0; t < 1 + c % 8; ++t) {
          const PackedCell<dim> g = cells[pick(random)];
          // Where the coreduction log is a Z2 log, restoring takes coefficients mod 2.
          if (kZ2Chains && chain.coefficient(g) != Scalar(0)) continue;
          chain.add(g, Scalar(kZ2Chains ? 1 : coefficient(random)));
        }
        Chain<PackedCell<dim>> restored = chain;
        h().restoreChain(restored);
        EXPECT_TRUE(liesIn(restored, h().m_fullSet()));
        Chain<PackedCell<dim>> onKept;
        for (const auto& entry : restored)
          if (h().m_reducedSet().contains(entry.first)) onKept.append(entry.first, entry.second);
        Chain<PackedCell<dim>> expected;
        for (const auto& entry : restoreByEveryRecord(h(), chain))
          if (!kZ2Chains || static_cast<int>(entry.second) % 2 != 0) expected.append(entry.first, kZ2Chains ? Scalar(1) : entry.second);
        EXPECT_EQ(onKept, expected) << "trial " << trial << " " << chain;
        met += expected == chain ? 0 : 1;
        Chain<PackedCell<dim>> again = chain;
        lookingUp.restore(again);
        EXPECT_EQ(again, restored) << "trial " << trial << " " << chain;
      }
    }
  }
  EXPECT_GT(met, trials) << "records change the chains";
}

TEST(ChainTransport, RestoredChainsOfKeptCellsFollowTheAlgebraicLog) {
  checkRestoredChainsOfKeptCells<2>({40, 40}, 3, 7);
  checkRestoredChainsOfKeptCells<3>({16, 16, 16}, 3, 8);
}

// A matrix complex of the given top dimension whose basis d holds the cells of bases[d].
CRef<MatrixChainComplex<Cell2>> matrixComplex(int topDim,
                                              const std::vector<std::vector<Cell2>>& bases) {
  CRef<MatrixChainComplex<Cell2>> complex(new MatrixChainComplex<Cell2>);
  MatrixChainComplex<Cell2>& m = complex();
  m.topDim = topDim;
  m.bases.resize(bases.size());
  for (std::size_t d = 0; d < bases.size(); ++d) {
    m.bases[d].cells = bases[d];
    m.bases[d].rank = static_cast<int>(bases[d].size());
  }
  m.boundaryMatrices.resize(bases.size());
  return complex;
}

// Homology of a complex given by its matrices: two loops e1, e2 and one square s
// with boundary c * e1.
CRef<ComplexHomology<MatrixChainComplex<Cell2>>> loopsAndSquare(int c) {
  CRef<MatrixChainComplex<Cell2>> complex = matrixComplex(2, {{}, {Cell2(10), Cell2(11)}, {Cell2(20)}});
  MatrixChainComplex<Cell2>& m = complex();
  m.boundaryMatrices[1].matrix = quorl::vectalg::Matrix<Scalar>(0, 2);
  m.boundaryMatrices[2].matrix = quorl::vectalg::Matrix<Scalar>(2, 1);
  m.boundaryMatrices[2].matrix(1, 1) = Scalar(c);
  return homologyBySmithForm(complex);
}

TEST(SmithCoordinates, CycleWithABoundaryPartAndTorsion) {
  namespace va = quorl::vectalg;
  // s bounds e1: H1 is generated by e2, and e1 + e2 is homologous to it.
  {
    CRef<ComplexHomology<MatrixChainComplex<Cell2>>> h = loopsAndSquare(1);
    va::Vector<Scalar> cycle(2);
    cycle[0] = Scalar(1);
    cycle[1] = Scalar(1);
    const va::Vector<Scalar> x = smithGeneratorCoordinates(h().groups[1], cycle);
    ASSERT_EQ(x.length(), 1);
    EXPECT_EQ(x[0], Scalar(1));
  }
  // s bounds 2 e1: Z/2 (e1) and Z (e2); 3 e1 + e2 has coordinates 1 and 1.
  {
    CRef<ComplexHomology<MatrixChainComplex<Cell2>>> h = loopsAndSquare(2);
    va::Vector<Scalar> cycle(2);
    cycle[0] = Scalar(3);
    cycle[1] = Scalar(1);
    const va::Vector<Scalar> x = smithGeneratorCoordinates(h().groups[1], cycle);
    ASSERT_EQ(x.length(), 2);
    EXPECT_EQ(x[0], Scalar(1));
    EXPECT_EQ(x[1], Scalar(1));
  }
}

// Homology of the theta complex: vertices v1, v2 and three edges e1, e2, e3 from v1 to v2.
CRef<ComplexHomology<MatrixChainComplex<Cell2>>> theta() {
  CRef<MatrixChainComplex<Cell2>> complex =
      matrixComplex(1, {{Cell2(1), Cell2(2)}, {Cell2(10), Cell2(11), Cell2(12)}});
  MatrixChainComplex<Cell2>& m = complex();
  m.boundaryMatrices[1].matrix = quorl::vectalg::Matrix<Scalar>(2, 3);
  for (int e = 1; e <= 3; ++e) {
    m.boundaryMatrices[1].matrix(1, e) = Scalar(-1);
    m.boundaryMatrices[1].matrix(2, e) = Scalar(1);
  }
  return homologyBySmithForm(complex);
}

// A sum of two edges is a cycle modulo 2 only; its Z2 coordinates must combine the
// generators into that sum modulo 2.
TEST(SmithCoordinates, ModTwoCyclesOfTheThetaComplex) {
  if (!Coefficients::z2Matrices) GTEST_SKIP() << "a sum of two edges is no integer cycle";
  namespace va = quorl::vectalg;
  CRef<ComplexHomology<MatrixChainComplex<Cell2>>> h = theta();
  const auto& group = h().groups[1];
  ASSERT_EQ(group.generators.numberOfColumns(), 2);
  const std::vector<std::vector<int>> cycles = {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {-1, 0, 1}};
  for (const std::vector<int>& entries : cycles) {
    va::Vector<Scalar> cycle(3);
    for (int e = 0; e < 3; ++e) cycle[e] = Scalar(entries[static_cast<std::size_t>(e)]);
    const va::Vector<Scalar> x = smithGeneratorCoordinates(group, cycle);
    ASSERT_EQ(x.length(), 2);
    for (int e = 1; e <= 3; ++e) {
      const int combined = static_cast<int>(group.generators(e, 1) * x(1) + group.generators(e, 2) * x(2));
      EXPECT_EQ((combined - entries[static_cast<std::size_t>(e - 1)]) % 2, 0)
          << "cycle (" << entries[0] << "," << entries[1] << "," << entries[2] << "), edge " << e;
    }
  }
}

}  // namespace
