// The loops inside one set's homology and one pair's inclusion matrices give the same
// generators, matrices and log lines on one thread and on several.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "homology/cell_set_homology.h"
#include "run/tee_stream.h"
#include "tests/homology/cube_sets.h"
#include "tests/homology/stored_chains.h"
#include "tests/run/masked_timings.h"
#include "tests/run/serial_and_parallel.h"

namespace {

// What one run produces, in plain containers that compare by value, so that a serial and a
// parallel run can be set side by side.
template <int dim>
struct Generators {
  std::vector<std::vector<Chain<PackedCell<dim>>>> restored;
  std::vector<std::vector<Chain<PackedCell<dim>>>> reduced;
  std::vector<int> betti;
  std::string log;  // timings masked
};

template <int dim>
Generators<dim> generatorsOf(const CubeGrid<dim>& grid) {
  // Capturing starts before fcout is switched on and ends after it is switched off, so the log
  // holds just the lines of this construction.
  testing::internal::CaptureStdout();
  fcout.on = true;
  CubCellSetHomology<dim> homology(cellSetOf(grid), true);
  fcout.on = false;
  Generators<dim> result;
  // Timings differ from run to run and would break the comparison of the logs.
  result.log = maskedTimings(testing::internal::GetCapturedStdout());
  result.restored = chainsOf(homology.m_generators);
  result.reduced = homology.m_reducedGenerators;
  for (int k = 0; k < dim; ++k) result.betti.push_back(homology.bettiNumber(k));
  return result;
}

// Dense enough for hundreds of holes in 2-D and of tunnels in 3-D.
template <int dim>
CubeGrid<dim> grid(std::mt19937& random);
template <>
CubeGrid<2> grid<2>(std::mt19937& random) {
  return randomGrid<2>({90, 80}, 0.6, random);
}
template <>
CubeGrid<3> grid<3>(std::mt19937& random) {
  return randomGrid<3>({16, 15, 14}, 0.45, random);
}

template <int dim>
void expectSameGenerators(unsigned seed) {
  std::mt19937 random(seed);
  // Drawn once outside the lambda: both runs must see the same cubes, and drawing inside would
  // advance the engine between them.
  const CubeGrid<dim> cubes = grid<dim>(random);
  const auto [serial, parallel] = serialAndParallel([&] { return generatorsOf(cubes); });
  // Guards against a grid too sparse to give the loops enough work to share out.
  ASSERT_GT(serial.restored[1].size(), 100u);
  EXPECT_EQ(serial.restored, parallel.restored);
  EXPECT_EQ(serial.reduced, parallel.reduced);
  EXPECT_EQ(serial.betti, parallel.betti);
  EXPECT_EQ(serial.log, parallel.log);
}

TEST(ParallelLoops, RestoredGeneratorsOfPlanarSets) {
  for (unsigned seed : {11u, 12u}) expectSameGenerators<2>(seed);
}

TEST(ParallelLoops, RestoredGeneratorsOfSolidSets) {
  for (unsigned seed : {13u, 14u}) expectSameGenerators<3>(seed);
}

// A matrix as its rows and its columns' entries.
struct MatrixEntries {
  // Kept apart because columns list only their entries: a matrix with empty columns would
  // otherwise look the same for any number of rows.
  int rows;
  std::vector<std::vector<InclusionMatrix::Entry>> columns;
  friend bool operator==(const MatrixEntries& a, const MatrixEntries& b) {
    return a.rows == b.rows && a.columns == b.columns;
  }
};

// Copies the entries out, since the caller passes matrices held by a temporary that ends with the
// full expression.
std::vector<MatrixEntries> entriesOf(const std::vector<InclusionMatrix>& matrices) {
  std::vector<MatrixEntries> result;
  for (const InclusionMatrix& matrix : matrices) {
    MatrixEntries entries{matrix.numberOfRows(), {}};
    for (int c = 0; c < matrix.numberOfColumns(); ++c) {
      const auto column = matrix.column(c);
      entries.columns.emplace_back(column.begin(), column.end());
    }
    result.push_back(std::move(entries));
  }
  return result;
}

template <int dim>
void expectSameMatrices(unsigned seed) {
  std::mt19937 random(seed);
  const CubeGrid<dim> smaller = grid<dim>(random);
  const CubeGrid<dim> larger = randomSuperset(smaller, 0.1, random);
  // Swallows whatever the two constructions print; only the matrices matter here.
  testing::internal::CaptureStdout();
  // Both homologies are built once and shared as const, so the serial and the parallel run differ
  // in the work of CrbIncHom alone.
  const CubCellSetHomology<dim> source(cellSetOf(smaller), true);
  const CubCellSetHomology<dim> target(cellSetOf(larger), true);
  testing::internal::GetCapturedStdout();
  const auto [serial, parallel] = serialAndParallel([&] { return entriesOf(CrbIncHom(source, target)()); });
  // Grade 1 has a column for each generator of the source, so this demands over 100 columns to
  // spread across threads.
  ASSERT_GT(serial[1].columns.size(), 100u);
  EXPECT_TRUE(serial == parallel);
}

TEST(ParallelLoops, InclusionMatricesOfPlanarSets) {
  for (unsigned seed : {21u, 22u}) expectSameMatrices<2>(seed);
}

TEST(ParallelLoops, InclusionMatricesOfSolidSets) {
  for (unsigned seed : {23u, 24u}) expectSameMatrices<3>(seed);
}

}  // namespace
