// The left-looking reductions of a set give the same log on one thread and on several.

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "homology/reducible_complex.h"
#include "tests/homology/cube_sets.h"
#include "tests/run/serial_and_parallel.h"

namespace {

// A logged pair with its chains.
struct LoggedPair {
  int dim;
  PackedCell<3> a, b;
  std::vector<Chain<PackedCell<3>>::Entry> boundaryA, coboundaryB;
  bool operator==(const LoggedPair& o) const {
    return dim == o.dim && a == o.a && b == o.b && boundaryA == o.boundaryA && coboundaryB == o.coboundaryB;
  }
};

// The log of the reductions of a set, left-looking from the first pair on.
std::vector<LoggedPair> leftLookingLog(const CubCellSet<3>& set, int batch, int helpers) {
  ReducibleFreeChainComplex<PackedCell<3>> complex(set, 1);
  complex.setLeftLookingSwitch(1, 0);
  complex.setSideBySideBatch(batch);
  complex.setAheadHelpers(helpers);
  complex.algebraicReductions();
  std::vector<LoggedPair> log;
  for (std::size_t r = 0; r < complex.reductions().size(); ++r) {
    const auto record = complex.reductions()[r];
    log.push_back({record.dim, record.a, record.b, {record.boundaryA.begin(), record.boundaryA.end()},
                   {record.coboundaryB.begin(), record.coboundaryB.end()}});
  }
  return log;
}

// With the rows of each batch of pairs taken beside the columns of the next, and helpers
// eliminating ahead of either side: the same log on one thread and on several.
TEST(ParallelLoops, SideBySideReductionsOfSolidSets) {
  for (const unsigned seed : {31u, 32u}) {
    std::mt19937 random(seed);
    const CRef<CubCellSet<3>> set = cellSetOf(randomGrid<3>({16, 15, 14}, 0.45, random));
    for (const auto& [batch, helpers] : {std::pair{1, 0}, std::pair{7, 0}, std::pair{64, 0}, std::pair{7, 2}, std::pair{64, 6}}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " batch " << batch << " helpers " << helpers);
      const auto [serial, parallel] = serialAndParallel([&] { return leftLookingLog(set(), batch, helpers); });
      ASSERT_GT(serial.size(), 1000u);
      EXPECT_TRUE(serial == parallel);
    }
  }
}

}  // namespace
