// The loops of the interval task (grades side by side, start levels of one grade side by
// side) and those inside each level give the same results, files and console on one
// thread and on several.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "persistence/guarded_arithmetic.h"
#include "persistence/interval_sweep.h"
#include "persistence/level_filtration.h"
#include "persistence/level_persistence.h"
#include "run/tee_stream.h"
#include "tests/persistence/random_filtration.h"
#include "tests/run/masked_timings.h"
#include "tests/run/serial_and_parallel.h"
#include "tests/persistence/column_maps.h"

namespace {

using engine_test::consoleOf;
using engine_test::EngineTest;
using engine_test::fileExists;
using engine_test::thrownBy;
using Matrix = SparseColumnMatrix<int>;
constexpr bool kZ2 = !std::is_same_v<Coefficients::PersistenceScalar, int>;

struct Outcome {
  std::vector<std::vector<int>> counts;
  std::vector<std::vector<LevelPersistence::Path>> paths;
  std::string console;  // timings masked
};

Outcome intervalsOf(const std::vector<Matrix>& matrices, bool simplify) {
  Outcome outcome;
  outcome.console = maskedTimings(consoleOf([&] {
    LevelPersistence persistence(matrices, 1);
    if (simplify) persistence.simplifyByPaths();
    persistence.findRemainingIntervals();
    outcome.counts = persistence.m_intervalCounts;
    outcome.paths = persistence.m_paths;
  }));
  return outcome;
}

TEST(ParallelLoops, IntervalsOfManyGeneratorsPerLevel) {
  for (const unsigned seed : {31u, 32u}) {
    const std::vector<Matrix> matrices = randomFiltration(seed, 12, 150, 300);
    for (const bool simplify : {false, true}) {
      const auto [serial, parallel] = serialAndParallel([&] { return intervalsOf(matrices, simplify); });
      EXPECT_EQ(serial.counts, parallel.counts) << "seed " << seed << " simplify " << simplify;
      EXPECT_EQ(serial.paths, parallel.paths) << "seed " << seed << " simplify " << simplify;
      EXPECT_EQ(serial.console, parallel.console) << "seed " << seed << " simplify " << simplify;
      EXPECT_NE(serial.console.find("Computing persistent Betti numbers from level=12\n"), std::string::npos);
    }
  }
}

// Levels of tens of thousands of generators, with merges, splits, deaths and entries 1, -1
// or 2: the side by side sweep runs each level in many chunks, maps far ahead of the
// reductions and meets the new generators of a level only after the level below finished.
// The intervals are those of the sweep on one thread, and an overflow past a lowered bound
// ends the sweep with PersistenceOverflow there too.
TEST(ParallelLoops, SweepOfLargeLevelsSideBySide) {
  std::mt19937 random(77);
  std::uniform_int_distribution<int> sizes(18000, 40000), percent(0, 99);
  std::vector<int> generators = {sizes(random)};
  std::vector<ColumnMatrix> maps;
  for (int k = 0; k < 6; ++k) {
    const int rows = sizes(random);
    std::uniform_int_distribution<int> row(0, rows - 1);
    ColumnMatrix map(static_cast<std::size_t>(generators.back()));
    for (IndexChain& column : map) {
      const int kind = percent(random);
      std::vector<int> picked;
      for (int t = kind < 8 ? 0 : kind < 70 ? 1 : kind < 92 ? 2 : 3; t > 0; --t) picked.push_back(row(random));
      std::sort(picked.begin(), picked.end());
      picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
      for (int r : picked)
        column.append(r, PersistenceScalar(percent(random) < 70 ? 1 : percent(random) < 50 ? -1 : 2));
    }
    maps.push_back(std::move(map));
    generators.push_back(rows);
  }
  const auto intervals = [&] {
    std::vector<std::vector<int>> counts(generators.size() + 1, std::vector<int>(generators.size() + 1, 0));
    const std::size_t total = addIntervals(dualsOf(maps, generators), generators, counts);
    return std::make_pair(total, counts);
  };
  const auto [serial, parallel] = serialAndParallel(intervals);
  EXPECT_EQ(serial, parallel);
  std::size_t born = 0;
  for (std::size_t i = 0; i < generators.size(); ++i)
    for (std::size_t j = i; j < generators.size(); ++j) born += static_cast<std::size_t>(serial.second[i][j]);
  EXPECT_EQ(born, serial.first);
  EXPECT_GT(serial.first, static_cast<std::size_t>(generators.back()));  // not all born at the bottom
  if (kZ2) return;
  const SweepBoundOverride bound(4);
  const auto failure = [&] {
    try {
      intervals();
    } catch (const PersistenceOverflow&) {
      return true;
    }
    return false;
  };
  const auto [serialFails, parallelFails] = serialAndParallel(failure);
  EXPECT_TRUE(serialFails);
  EXPECT_TRUE(parallelFails);
}

// A level file of random levels 1..levels: every level has many components and holes.
std::string noisyLevelFile(const std::vector<int>& sizes, int levels, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> level(1, levels);
  std::ostringstream text;
  text << sizes.size();
  int cells = 1;
  for (int n : sizes) {
    text << " " << n;
    cells *= n;
  }
  for (int k = 0; k < cells; ++k) text << (k % sizes[0] == 0 ? "\n" : " ") << level(random);
  text << "\n";
  return text.str();
}

class ParallelLoopsTask : public EngineTest {
 protected:
  struct Run {
    std::string console;  // timings masked
    std::vector<std::string> files;
  };

  template <int dim>
  Run inclusionsAndIntervals(const std::string& levels, int top, bool simplify) {
    Run run;
    run.console = maskedTimings(consoleOf([&] {
      LevelFiltration<dim> engine(prefix());
      engine.readLevelFile(levelFile(levels));
      engine.computeInclusions(1, top, true, true);
      engine.computeIntervals(1, top, simplify);
    }));
    std::vector<std::string> names = {"betti.txt", "imatrices.txt", "intervalTable.txt"};
    for (int g = 0; g < dim; ++g) {
      names.push_back("intervals.grade" + std::to_string(g) + ".txt");
      names.push_back("intervalPaths.grade" + std::to_string(g) + ".txt");
    }
    for (const std::string& name : names) run.files.push_back(result(name));
    return run;
  }

  template <int dim>
  void expectSameRuns(const std::vector<int>& sizes, int levels) {
    const std::string text = noisyLevelFile(sizes, levels, 41);
    for (const bool simplify : {true, false}) {
      const auto [serial, parallel] = serialAndParallel([&] { return inclusionsAndIntervals<dim>(text, levels, simplify); });
      EXPECT_NE(serial.files[3], "");
      EXPECT_EQ(serial.console, parallel.console) << "simplify " << simplify;
      EXPECT_EQ(serial.files, parallel.files) << "simplify " << simplify;
    }
  }
};

TEST_F(ParallelLoopsTask, PlanarImage) { expectSameRuns<2>({64, 56}, 6); }

TEST_F(ParallelLoopsTask, SolidImage) { expectSameRuns<3>({14, 13, 12}, 5); }

// Grade 1 of three fails: the output of grade 0 and of grade 1 up to its failure is
// written, nothing of grade 2, whose computation ran beside them.
TEST_F(ParallelLoopsTask, AFailedGradeEndsTheOutputThere) {
  auto identity = [](int n) {
    InclusionMatrix matrix(n, 0);
    for (int c = 0; c < n; ++c) matrix.appendColumn({{c, Coefficients::Scalar(1)}});
    return PackedInclusionMatrix(matrix);
  };
  auto failingRun = [&] {
    LevelFiltration<3> engine(prefix());
    engine.m_inclusionMatrices = CRef<LevelFiltration<3>::MatrixStore>(new LevelFiltration<3>::MatrixStore{
        {identity(2), identity(2)}, {PackedInclusionMatrix(InclusionMatrix(3, 2)), identity(2)}, {identity(1), identity(1)}});
    std::string thrown;
    const std::string console = consoleOf([&] { thrown = thrownBy([&] { engine.computeIntervals(1, 3, true); }); });
    std::string written;
    for (int g = 0; g < 3; ++g) written += fileExists(prefix() + "intervals.grade" + std::to_string(g) + ".txt") ? "1" : "0";
    const std::string table = result("intervalTable.txt");
    std::system(("rm -f '" + prefix() + "'*").c_str());
    return std::vector<std::string>{maskedTimings(console), thrown, written, table};
  };
  const auto [serial, parallel] = serialAndParallel(failingRun);
  EXPECT_EQ(serial, parallel);
  EXPECT_EQ(parallel[1], "string:Inconsistent matrix dimensions for level 1\n");
  EXPECT_EQ(parallel[2], "100");
  EXPECT_EQ(parallel[3], "   0   0   2\n   -   0   0\n   -   -   0\n");
  const std::string& console = parallel[0];
  const auto grade1 = console.find(" -- Grade 1 --- \n");
  ASSERT_NE(grade1, std::string::npos);
  EXPECT_EQ(console.substr(grade1), " -- Grade 1 --- \nNumber of levels is 3\n");
}

}  // namespace
