// A whole box, shaved as the inclusion task shaves it, taken as a point against the same
// set reduced: the same log lines, Betti numbers, generator shapes and inclusion matrices.

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cubical/cub_bitset.h"
#include "homology/cell_set_homology.h"
#include "run/run_support.h"
#include "tests/homology/cube_sets.h"
#include "tests/homology/stored_chains.h"

namespace {

using Matrices = std::vector<InclusionMatrix>;

template <int dim>
CubeGrid<dim> fullGrid(const Cube<dim>& sizes) {
  CubeGrid<dim> grid(sizes);
  for (auto& p : grid.present) p = 1;
  return grid;
}

// The grid's cubes with the collar of a sublevel set, shaved keeping `keep` unless null.
template <int dim>
CRef<CubCellSet<dim>> shavedCells(const CubeGrid<dim>& grid, const CubeGrid<dim>* keep) {
  CubBitSet<dim> set(bitSetOf(grid), false);
  set.addEmptyCollar();
  if (keep != nullptr) {
    CubBitSet<dim> kept(bitSetOf(*keep), false);
    kept.addEmptyCollar();
    set.shave(kept);
  }
  return CRef<CubCellSet<dim>>(new CubCellSet<dim>(set));
}

template <int dim>
struct Construction {
  CRef<CubCellSetHomology<dim>> homology;
  std::vector<std::string> lines;  // stopwatch figures masked
};

template <int dim>
Construction<dim> construct(const CRef<CubCellSet<dim>>& cells, bool wholeBox) {
  fcout.on = true;
  testing::internal::CaptureStdout();
  Construction<dim> result{CRef<CubCellSetHomology<dim>>(new CubCellSetHomology<dim>(cells, true, wholeBox)), {}};
  std::string text = testing::internal::GetCapturedStdout();
  fcout.on = false;
  text = std::regex_replace(text, std::regex("[-0-9.e+]+ proc secs \\([-0-9.e+]+ world secs\\)"), "<T>");
  text = std::regex_replace(text, std::regex("chains in [-0-9.e+]+ sec"), "chains in <t> sec");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.lines.push_back(line);
  return result;
}

void expectSameMatrices(const Matrices& found, const Matrices& expected, const std::string& what) {
  ASSERT_EQ(found.size(), expected.size()) << what;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const InclusionMatrix& a = found[k];
    const InclusionMatrix& b = expected[k];
    ASSERT_EQ(a.numberOfRows(), b.numberOfRows()) << what << " grade " << k;
    ASSERT_EQ(a.numberOfColumns(), b.numberOfColumns()) << what << " grade " << k;
    EXPECT_EQ(a.numberOfEntries(), b.numberOfEntries()) << what << " grade " << k;
    for (int c = 0; c < a.numberOfColumns(); ++c)
      for (int r = 0; r < a.numberOfRows(); ++r)
        EXPECT_EQ(a.entry(r, c), b.entry(r, c)) << what << " grade " << k << " at " << r << "," << c;
  }
}

template <int dim>
struct WholeBoxCase {
  Cube<dim> sizes;
  double keepDensity;  // of the kept cubes; negative: no shave
  unsigned seed;
};

// The box's set as a point and reduced: log, Betti numbers and generators; the matrices
// into it from the kept set (many components, loops and cavities) and from a second
// copy of the box, as a level's and the next whole box's are computed.
template <int dim>
void expectPointAsReduced(const WholeBoxCase<dim>& c) {
  const std::string what = "box " + std::to_string(c.sizes[0]) + " density " + std::to_string(c.keepDensity);
  std::mt19937 random(c.seed);
  const CubeGrid<dim> box = fullGrid<dim>(c.sizes);
  const CubeGrid<dim> keep = c.keepDensity < 0 ? CubeGrid<dim>(c.sizes) : randomGrid<dim>(c.sizes, c.keepDensity, random);
  const CubeGrid<dim>* shaveKeep = c.keepDensity < 0 ? nullptr : &keep;

  const Construction<dim> point = construct<dim>(shavedCells<dim>(box, shaveKeep), true);
  const Construction<dim> reduced = construct<dim>(shavedCells<dim>(box, shaveKeep), false);
  EXPECT_EQ(point.lines, reduced.lines) << what;
  const CubCellSetHomology<dim>& p = point.homology();
  const CubCellSetHomology<dim>& r = reduced.homology();
  for (int k = 0; k <= dim; ++k) EXPECT_EQ(p.bettiNumber(k), r.bettiNumber(k)) << what << " grade " << k;
  EXPECT_EQ(p.bettiNumber(0), 1) << what;
  ASSERT_EQ(p.m_generators.size(), r.m_generators.size()) << what;
  ASSERT_EQ(p.m_reducedGenerators.size(), r.m_reducedGenerators.size()) << what;
  // The coreduction's start vertex loses all its edges first, so the reductions leave it.
  EXPECT_EQ(chainsOf(p.m_generators), chainsOf(r.m_generators)) << what;
  EXPECT_EQ(p.m_reducedGenerators, r.m_reducedGenerators) << what;

  if (c.keepDensity > 0) {
    CRef<CubCellSetHomology<dim>> source(new CubCellSetHomology<dim>(shavedCells<dim>(keep, nullptr), true));
    expectSameMatrices(CrbIncHom(source(), p)(), CrbIncHom(source(), r)(), what + ", kept set into the box");
  }
  const Construction<dim> nextPoint = construct<dim>(shavedCells<dim>(box, shaveKeep), true);
  const Construction<dim> nextReduced = construct<dim>(shavedCells<dim>(box, shaveKeep), false);
  expectSameMatrices(CrbIncHom(p, nextPoint.homology())(), CrbIncHom(r, nextReduced.homology())(),
                     what + ", box into the box");
}

TEST(WholeBoxHomology, PlaneBoxesAsReduced) {
  const WholeBoxCase<2> cases[] = {
      {{1, 1}, -1, 1},   {{1, 1}, 0.0, 2},  {{7, 5}, -1, 3},   {{7, 5}, 0.5, 4},   {{33, 4}, 0.3, 5},
      {{40, 40}, 0.3, 6}, {{40, 40}, 0.6, 7}, {{40, 40}, 0.9, 8}, {{64, 31}, 0.5, 9}, {{1, 30}, 0.4, 10},
  };
  for (const auto& c : cases) expectPointAsReduced<2>(c);
}

TEST(WholeBoxHomology, SpaceBoxesAsReduced) {
  const WholeBoxCase<3> cases[] = {
      {{1, 1, 1}, -1, 11},  {{1, 1, 1}, 0.0, 12},  {{5, 4, 3}, -1, 13},  {{5, 4, 3}, 0.5, 14},
      {{12, 9, 8}, 0.3, 15}, {{12, 9, 8}, 0.6, 16}, {{12, 9, 8}, 0.9, 17}, {{34, 5, 4}, 0.5, 18},
      {{20, 20, 20}, 0.4, 19}, {{20, 20, 20}, 0.7, 20},
  };
  for (const auto& c : cases) expectPointAsReduced<3>(c);
}

}  // namespace
