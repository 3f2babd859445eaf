// Interval computation of one grade: hand-checked filtrations, message transcripts, and a
// randomized comparison with persistent Betti numbers from ranks of composed matrices.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra/coefficients.h"
#include "algebra/matrix.h"
#include "persistence/composed_ranks.h"
#include "persistence/guarded_arithmetic.h"
#include "persistence/interval_sweep.h"
#include "persistence/level_persistence.h"
#include "persistence/sparse_matrix.h"
#include "homology/packed_column_matrix.h"
#include "homology/sparse_column_matrix.h"
#include "run/run_support.h"
#include "tests/homology/dense_and_sparse.h"
#include "tests/persistence/column_maps.h"
#include "tests/run/serial_and_parallel.h"

namespace {

using IntMatrix = quorl::vectalg::Matrix<int>;
using Counts = std::vector<std::vector<int>>;
using Paths = std::vector<std::vector<LevelPersistence::Path>>;

constexpr bool kZ2 = !std::is_same_v<Coefficients::PersistenceScalar, int>;

IntMatrix makeMatrix(int rows, int cols, const std::vector<int>& rowMajor) {
  IntMatrix m(rows, cols);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) m(i, j) = rowMajor[static_cast<std::size_t>((i - 1) * cols + j - 1)];
  return m;
}

// Counts table of n levels ((n+1) x (n+1)) with the given [start][end] entries.
Counts countsWith(int n, const std::vector<std::vector<int>>& entries) {
  Counts counts(static_cast<std::size_t>(n) + 1, std::vector<int>(static_cast<std::size_t>(n) + 1, 0));
  for (const auto& e : entries) counts[static_cast<std::size_t>(e[0])][static_cast<std::size_t>(e[1])] += e[2];
  return counts;
}

struct Outcome {
  Counts counts;
  Paths paths;
  std::string output;  // console text (log tee and standard output), timings masked
};

// Runs both stages (the path stage when `simplify`) on matrices sparse or packed and
// captures the console. `known`: the intervals handed to the closing stage.
template <typename Matrix>
Outcome runOn(std::vector<Matrix> matrices, bool simplify, int bottom = 0, int singleLevel = 0,
              const Counts* known = nullptr) {
  std::ostringstream captured;
  std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
  fcout.on = true;
  Outcome result;
  try {
    LevelPersistence lp(std::move(matrices), bottom, singleLevel);
    if (simplify) lp.simplifyByPaths();
    lp.findRemainingIntervals(known);
    result.counts = lp.m_intervalCounts;
    result.paths = lp.m_paths;
  } catch (...) {
    fcout.on = false;
    std::cout.rdbuf(saved);
    throw;
  }
  fcout.on = false;
  std::cout.rdbuf(saved);
  result.output = std::regex_replace(captured.str(), std::regex("computed in [^\n]*"), "computed in <time>");
  return result;
}

Outcome run(const std::vector<IntMatrix>& matrices, bool simplify, int bottom = 0, int singleLevel = 0,
            const Counts* known = nullptr) {
  return runOn(sparseOf(matrices), simplify, bottom, singleLevel, known);
}

TEST(LevelPersistence, OneStepIdentityWithPathStage) {
  const Outcome r = run({makeMatrix(1, 1, {1})}, true);
  EXPECT_EQ(r.counts, countsWith(2, {{0, 1, 1}}));
  EXPECT_EQ(r.paths, (Paths{{{0, 0}}, {}}));
  EXPECT_EQ(r.output,
            "Number of levels is 2\n"
            "!!! On level 0 there are no generators left after simplification\n"
            "!!! On level 1 there are no generators left after simplification\n"
            "  Triangularization for level=0 with 0 rows and 0 columns\n"
            "  Computing persistent Betti numbers from level=0\n"
            "  Computing persistent Betti numbers from level=1\n"
            "  Computing persistent Betti numbers from level=2\n");
}

TEST(LevelPersistence, OneStepIdentityWithoutPathStage) {
  const Outcome r = run({makeMatrix(1, 1, {1})}, false);
  EXPECT_EQ(r.counts, countsWith(2, {{0, 1, 1}}));
  EXPECT_EQ(r.paths, (Paths{{}, {}}));
  EXPECT_EQ(r.output,
            "Number of levels is 2\n"
            "On level 0 there are 1 generators left after simplification\n"
            "On level 1 there are 1 generators left after simplification\n"
            "  Triangularization for level=0 with 1 rows and 1 columns\n"
            "  Computing persistent Betti numbers from level=0\n"
            "  Computing persistent Betti numbers from level=1\n"
            "  Computing persistent Betti numbers from level=2\n"
            "Persistence intervals of the remaining filter computed in <time>\n\n");
}

// Three levels: one class carried 0 -> 2 -> 1, two more born at level 1 that die entering 2.
TEST(LevelPersistence, PathThroughGivenGenerators) {
  const std::vector<IntMatrix> m = {makeMatrix(3, 1, {0, 0, 1}), makeMatrix(2, 3, {0, 0, 0, 0, 0, 1})};
  const Outcome r = run(m, true, 3);
  EXPECT_EQ(r.paths, (Paths{{{0, 2, 1}}, {{0}, {1}}, {{0}}}));
  EXPECT_EQ(r.counts, countsWith(3, {{0, 2, 1}, {1, 1, 2}, {2, 2, 1}}));
  EXPECT_EQ(run(m, false, 3).counts, r.counts);
}

// A path head whose column is zero is a path of length one ending where it starts.
TEST(LevelPersistence, BornGeneratorWithZeroColumnDiesAtOnce) {
  const Outcome r = run({makeMatrix(1, 2, {1, 0}), makeMatrix(1, 1, {1})}, true);
  EXPECT_EQ(r.paths, (Paths{{{0, 0, 0}, {1}}, {}, {}}));
  EXPECT_EQ(r.counts, countsWith(3, {{0, 2, 1}, {0, 0, 1}}));
}

// b has two live images: the path a, b is dropped, b's images become branching, and the
// closing stage counts all classes.
TEST(LevelPersistence, BranchingDropsPathAndMarksLaterImages) {
  const std::vector<IntMatrix> m = {makeMatrix(1, 1, {1}), makeMatrix(2, 1, {1, 1}),
                                    makeMatrix(1, 2, {1, 1})};
  const Outcome r = run(m, true);
  EXPECT_EQ(r.paths, (Paths{{}, {}, {}, {}}));
  // Over Q the fold 2 -> 1 maps b's image to twice the generator; over Z2 to zero.
  if (kZ2)
    EXPECT_EQ(r.counts, countsWith(4, {{0, 2, 1}, {2, 3, 1}}));
  else
    EXPECT_EQ(r.counts, countsWith(4, {{0, 3, 1}, {2, 2, 1}}));
  EXPECT_NE(r.output.find("On level 2 there are 2 generators left"), std::string::npos);
}

// e is born at level 1; its only image c already lies on the path of a, so e's path ends
// at level 1, and c (an image of b) never starts a path.
TEST(LevelPersistence, SharedImageGoesToTheOlderPath) {
  const std::vector<IntMatrix> m = {makeMatrix(2, 1, {1, 0}), makeMatrix(1, 2, {1, 1})};
  const Outcome r = run(m, true);
  EXPECT_EQ(r.paths, (Paths{{{0, 0, 0}}, {{1}}, {}}));
  EXPECT_EQ(r.counts, countsWith(3, {{0, 2, 1}, {1, 1, 1}}));
}

TEST(LevelPersistence, InnerSizes) {
  EXPECT_NO_THROW(run({makeMatrix(2, 3, {0, 0, 0, 0, 0, 0}), IntMatrix(4, 2)}, true));
  EXPECT_NO_THROW(run({IntMatrix(0, 3), IntMatrix(4, 5)}, true));
  EXPECT_NO_THROW(run({IntMatrix(2, 3), IntMatrix(4, 0)}, true));
  try {
    run({IntMatrix(2, 3), IntMatrix(4, 5)}, true);
    FAIL() << "no exception";
  } catch (const std::string& text) {
    EXPECT_EQ(text, "Inconsistent matrix dimensions for level 1\n");
  }
}

// Integer pivoting reduces (4, 6) to (2, 0): rank 1; mod 2 both entries vanish.
TEST(LevelPersistence, EuclidPivotingOnOneColumn) {
  const Outcome r = run({makeMatrix(2, 1, {4, 6})}, false);
  if (kZ2)
    EXPECT_EQ(r.counts, countsWith(2, {{0, 0, 1}, {1, 1, 2}}));
  else
    EXPECT_EQ(r.counts, countsWith(2, {{0, 1, 1}, {1, 1, 1}}));
}

// Integer entries stay within -INT_MAX..INT_MAX and the sweep's values within 64 bits: the
// lowest int as an entry and values beyond that range fail rather than wrap. Eliminations
// and composed maps whose values leave the int range but not 64 bits give the intervals
// over Q; past 64 bits the composed ranks do, unless their triangularization leaves the int
// range. Mod 2 the same matrices are plain ones.
TEST(LevelPersistence, IntegerOverflowFailsAndZ2ReducesTheEntries) {
  const IntMatrix big = makeMatrix(2, 2, {INT_MAX, 0, 0, 1});
  struct Case {
    const char* what;
    std::vector<IntMatrix> matrices;
    bool integerOverflows;
    Counts integerCounts;
    Counts z2Counts;
  };
  const std::vector<Case> cases = {
      {"lowest int entry", {makeMatrix(2, 1, {1, INT_MIN})}, true, {}, countsWith(2, {{0, 1, 1}, {1, 1, 1}})},
      {"elimination 3 * 2^30", {makeMatrix(2, 2, {1, 1 << 30, 3, 0})}, false, countsWith(2, {{0, 1, 2}}),
       countsWith(2, {{0, 1, 1}, {0, 0, 1}, {1, 1, 1}})},
      {"elimination -3 * 2^30 below the pivot", {makeMatrix(2, 2, {1 << 30, 0, 1, 3})}, false,
       countsWith(2, {{0, 1, 2}}), countsWith(2, {{0, 1, 1}, {0, 0, 1}, {1, 1, 1}})},
      {"composed map 2^16 * 2^16", {makeMatrix(1, 1, {1 << 16}), makeMatrix(1, 1, {1 << 16})}, false,
       countsWith(3, {{0, 2, 1}}), countsWith(3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}})},
      {"composed map 46341^2", {makeMatrix(1, 1, {46341}), makeMatrix(1, 1, {46341})}, false,
       countsWith(3, {{0, 2, 1}}), countsWith(3, {{0, 2, 1}})},
      {"composed map (INT_MAX^3, 1)", {big, big, big, makeMatrix(1, 2, {1, 1})}, false,
       countsWith(5, {{0, 4, 1}, {0, 3, 1}}), countsWith(5, {{0, 4, 1}, {0, 3, 1}})},
      {"composed map (INT_MAX^3, 1) after a basis change to (INT_MAX^2, INT_MAX)",
       {makeMatrix(2, 1, {1, 1}), big, big, big, makeMatrix(1, 2, {1, 1})}, true, {},
       countsWith(6, {{0, 4, 1}, {1, 5, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (kZ2)
      EXPECT_EQ(run(c.matrices, false).counts, c.z2Counts);
    else if (c.integerOverflows)
      EXPECT_THROW(run(c.matrices, false), PersistenceOverflow);
    else
      EXPECT_EQ(run(c.matrices, false).counts, c.integerCounts);
  }
  // Up to the range's ends the integer search goes on.
  EXPECT_EQ(run({big, big, makeMatrix(1, 2, {1, 1})}, false).counts, countsWith(4, {{0, 3, 1}, {0, 2, 1}}));
  EXPECT_EQ(run({makeMatrix(1, 1, {46340}), makeMatrix(1, 1, {46340})}, false).counts,
            kZ2 ? countsWith(3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}) : countsWith(3, {{0, 2, 1}}));
  EXPECT_EQ(run({makeMatrix(2, 1, {INT_MAX, -INT_MAX})}, false).counts, countsWith(2, {{0, 1, 1}, {1, 1, 1}}));
}

// A pivot that does not divide the entry below it: the images (1, 2) and (0, 3) span a
// plane over Q (mod 2 the map is the identity), which (3, -2) maps onto a line.
TEST(LevelPersistence, EliminationByAPivotThatDoesNotDivide) {
  const Outcome r = run({makeMatrix(2, 2, {1, 0, 2, 3}), makeMatrix(1, 2, {3, -2})}, false);
  EXPECT_EQ(r.counts, countsWith(3, {{0, 2, 1}, {0, 1, 1}}));
}

// The engine's store holds matrices of the build's scalar (Z2 in the level Z2 build).
TEST(LevelPersistence, AcceptsMatricesOfTheStoreScalar) {
  quorl::vectalg::Matrix<Coefficients::Scalar> m(2, 1);
  m(1, 1) = 4;
  m(2, 1) = 6;
  const std::vector<quorl::vectalg::Matrix<Coefficients::Scalar>> store = {m};
  LevelPersistence lp(sparseOf(store), 0);
  lp.findRemainingIntervals();
  EXPECT_EQ(lp.m_intervalCounts, run({makeMatrix(2, 1, {4, 6})}, false).counts);
}

TEST(LevelPersistence, NoGeneratorsAnywhere) {
  const Outcome r = run({IntMatrix(0, 0), IntMatrix(0, 0)}, true);
  EXPECT_EQ(r.counts, countsWith(3, {}));
  EXPECT_EQ(r.output,
            "Number of levels is 3\n"
            "!!! On level 0 there are no generators left after simplification\n"
            "!!! On level 1 there are no generators left after simplification\n"
            "!!! On level 2 there are no generators left after simplification\n"
            "  Triangularization for level=0 with 0 rows and 0 columns\n"
            "  Triangularization for level=1 with 0 rows and 0 columns\n"
            "  Computing persistent Betti numbers from level=0\n"
            "  Computing persistent Betti numbers from level=1\n"
            "  Computing persistent Betti numbers from level=2\n"
            "  Computing persistent Betti numbers from level=3\n");
}

// A level without generators between two with some: every class ends below it or starts above.
TEST(LevelPersistence, EmptyMiddleLevel) {
  for (bool simplify : {false, true}) {
    const Outcome r = run({IntMatrix(0, 2), IntMatrix(3, 0), IntMatrix(3, 3)}, simplify);
    EXPECT_EQ(r.counts, countsWith(4, {{0, 0, 2}, {2, 2, 3}, {3, 3, 3}})) << simplify;
  }
}

// One level and no matrices: each class of that level is an interval of that level alone.
TEST(LevelPersistence, SingleLevel) {
  const Outcome plain = run({}, false, 7, 3);
  EXPECT_EQ(plain.counts, countsWith(1, {{0, 0, 3}}));
  EXPECT_EQ(plain.paths, (Paths{{}}));
  const Outcome paths = run({}, true, 7, 3);
  EXPECT_EQ(paths.counts, countsWith(1, {{0, 0, 3}}));
  EXPECT_EQ(paths.paths, (Paths{{{0}, {1}, {2}}}));
  EXPECT_EQ(run({}, true, 7, 0).counts, countsWith(1, {}));
}

// ---- Randomized comparison with an independent rank computation ----

using Dense = std::vector<std::vector<std::int64_t>>;  // rows x cols

// Rank over Q (through a prime far above every minor of these small matrices) or over Z2.
int rankOf(Dense a) {
  const std::int64_t prime = kZ2 ? 2 : 2147483647;
  const std::size_t rows = a.size(), cols = rows ? a[0].size() : 0;
  for (auto& row : a)
    for (auto& v : row) v = ((v % prime) + prime) % prime;
  auto power = [prime](std::int64_t b, std::int64_t e) {
    std::int64_t r = 1;
    for (; e > 0; e >>= 1, b = b * b % prime)
      if (e & 1) r = r * b % prime;
    return r;
  };
  int rank = 0;
  for (std::size_t c = 0; c < cols && static_cast<std::size_t>(rank) < rows; ++c) {
    std::size_t pivot = static_cast<std::size_t>(rank);
    while (pivot < rows && a[pivot][c] == 0) ++pivot;
    if (pivot == rows) continue;
    std::swap(a[pivot], a[static_cast<std::size_t>(rank)]);
    auto& prow = a[static_cast<std::size_t>(rank)];
    const std::int64_t inverse = power(prow[c], prime - 2);
    for (std::size_t r = static_cast<std::size_t>(rank) + 1; r < rows; ++r) {
      const std::int64_t f = a[r][c] * inverse % prime;
      if (f == 0) continue;
      for (std::size_t k = c; k < cols; ++k) a[r][k] = ((a[r][k] - f * prow[k]) % prime + prime) % prime;
    }
    ++rank;
  }
  return rank;
}

Dense product(const Dense& a, const Dense& b, std::size_t innerSize) {
  const std::size_t rows = a.size(), cols = b.empty() ? 0 : b[0].size();
  Dense c(rows, std::vector<std::int64_t>(cols, 0));
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t k = 0; k < innerSize; ++k)
      for (std::size_t j = 0; j < cols; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// Interval counts from persistent Betti numbers b[i][j] = rank of the map from level i to j.
Counts expectedCounts(const std::vector<IntMatrix>& matrices, const std::vector<int>& generators) {
  const int n = static_cast<int>(generators.size());
  std::vector<std::vector<int>> betti(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(n), 0));
  for (int i = 0; i < n; ++i) {
    const auto gi = static_cast<std::size_t>(generators[static_cast<std::size_t>(i)]);
    Dense composite(gi, std::vector<std::int64_t>(gi, 0));
    for (std::size_t d = 0; d < gi; ++d) composite[d][d] = 1;
    betti[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = static_cast<int>(gi);
    for (int j = i + 1; j < n; ++j) {
      const IntMatrix& m = matrices[static_cast<std::size_t>(j - 1)];
      Dense dense(static_cast<std::size_t>(generators[static_cast<std::size_t>(j)]),
                  std::vector<std::int64_t>(static_cast<std::size_t>(generators[static_cast<std::size_t>(j - 1)]), 0));
      for (int r = 1; r <= m.numberOfRows(); ++r)
        for (int c = 1; c <= m.numberOfColumns(); ++c) dense[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = m(r, c);
      composite = product(dense, composite, static_cast<std::size_t>(generators[static_cast<std::size_t>(j - 1)]));
      betti[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = rankOf(composite);
    }
  }
  auto b = [&](int i, int j) {
    return i < 0 || j >= n ? 0 : betti[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  };
  Counts counts = countsWith(n, {});
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      counts[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = b(i, j) - b(i - 1, j) - b(i, j + 1) + b(i - 1, j + 1);
  return counts;
}

// Random filtrations shaped like inclusion maps: mostly generator-to-generator entries,
// with merges, splits, zero columns, empty levels and occasional entries of 2 or -1; each
// column has up to `extraTerms` further terms (which may cancel).
std::vector<IntMatrix> randomFiltration(std::mt19937& rng, std::vector<int>& generators, int largestLevel,
                                        int extraTerms) {
  std::uniform_int_distribution<int> levels(1, 7), sizes(0, largestLevel), percent(0, 99), terms(1, extraTerms);
  const int n = levels(rng);
  generators.assign(static_cast<std::size_t>(n), 0);
  for (int& g : generators) g = percent(rng) < 10 ? 0 : sizes(rng);
  std::vector<IntMatrix> matrices;
  for (int k = 0; k + 1 < n; ++k) {
    IntMatrix m(generators[static_cast<std::size_t>(k + 1)], generators[static_cast<std::size_t>(k)]);
    for (int c = 1; c <= m.numberOfColumns(); ++c) {
      const int kind = percent(rng);
      if (kind < 15 || m.numberOfRows() == 0) continue;  // dies
      std::uniform_int_distribution<int> row(1, m.numberOfRows());
      m(row(rng), c) = percent(rng) < 85 ? 1 : (percent(rng) < 50 ? 2 : -1);
      if (kind < 70) continue;
      for (int t = terms(rng); t > 0; --t) m(row(rng), c) += percent(rng) < 50 ? 1 : -1;
    }
    matrices.push_back(m);
  }
  return matrices;
}

// Small levels, and larger ones whose columns have many terms (as the maps of noisy images
// after the path stage), where the eliminations meet non-unit pivots and fill in.
TEST(LevelPersistence, RandomFiltrationsAgreeWithRanksOfComposedMaps) {
  struct Shape {
    int trials, largestLevel, extraTerms;
  };
  std::mt19937 rng(20261221);
  for (const Shape& shape : {Shape{3000, 5, 1}, Shape{400, 14, 6}}) {
    for (int trial = 0; trial < shape.trials; ++trial) {
      std::vector<int> generators;
      const std::vector<IntMatrix> matrices = randomFiltration(rng, generators, shape.largestLevel, shape.extraTerms);
      const Counts expected = expectedCounts(matrices, generators);
      for (bool simplify : {false, true}) {
        const Outcome r = matrices.empty() ? run(matrices, simplify, 0, generators[0]) : run(matrices, simplify);
        ASSERT_EQ(r.counts, expected) << "level size " << shape.largestLevel << " trial " << trial << " simplify "
                                      << simplify;
        // Every accepted path is an interval of its length.
        for (std::size_t a = 0; a < r.paths.size(); ++a)
          for (const auto& path : r.paths[a]) ASSERT_GT(r.counts[a][a + path.size() - 1], 0);
      }
    }
  }
}

// The rows of the entries that are not 0 (in the build's scalar) of each column of each map.
using ImageLists = std::vector<std::vector<std::vector<std::size_t>>>;

ImageLists imageListsOf(const std::vector<IntMatrix>& matrices) {
  ImageLists images(matrices.size());
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    images[k].resize(static_cast<std::size_t>(matrices[k].numberOfColumns()));
    for (int c = 1; c <= matrices[k].numberOfColumns(); ++c)
      for (int r = 1; r <= matrices[k].numberOfRows(); ++r)
        if (PersistenceScalar(matrices[k](r, c)) != PersistenceScalar(0))
          images[k][static_cast<std::size_t>(c - 1)].push_back(static_cast<std::size_t>(r - 1));
  }
  return images;
}

// The path stage of the maps with these images (at least one map), marks spread anew over
// all levels before each pass: for each start level, passes take every born live generator
// whose unique live images lead to the top, or to a generator without any, and drop those
// that meet a branching one (a generator with two live images, or an image of a branching one).
Paths pathsByFullSpreads(const ImageLists& images, const std::vector<int>& generators) {
  const std::size_t n = generators.size();
  std::vector<std::vector<bool>> born(n), alive(n), seeds(n);
  for (std::size_t k = 0; k < n; ++k) {
    born[k].assign(static_cast<std::size_t>(generators[k]), true);
    alive[k] = born[k];
    seeds[k].assign(born[k].size(), false);
  }
  for (std::size_t k = 0; k + 1 < n; ++k)
    for (const auto& column : images[k])
      for (const std::size_t row : column) born[k + 1][row] = false;
  const auto imagesOf = [&](std::size_t k, std::size_t g) {
    return k + 1 < n ? images[k][g] : std::vector<std::size_t>();
  };
  Paths paths(n);
  for (std::size_t a = 0; a < n; ++a) {
    for (bool accepted = true; accepted;) {
      accepted = false;
      std::vector<std::vector<bool>> branching = seeds;
      for (std::size_t k = 0; k + 1 < n; ++k)
        for (std::size_t g = 0; g < branching[k].size(); ++g)
          if (branching[k][g])
            for (const std::size_t image : imagesOf(k, g)) branching[k + 1][image] = true;
      for (std::size_t i = 0; i < born[a].size(); ++i) {
        if (!born[a][i] || !alive[a][i]) continue;
        std::vector<int> path;
        std::size_t j = a, g = i;
        bool dropped = false;
        for (;;) {
          if (branching[j][g]) {
            dropped = true;
            break;
          }
          path.push_back(static_cast<int>(g));
          std::vector<std::size_t> live;
          for (const std::size_t image : imagesOf(j, g))
            if (alive[j + 1][image]) live.push_back(image);
          if (live.size() > 1) {
            seeds[j][g] = branching[j][g] = true;
            dropped = true;
            break;
          }
          if (live.empty()) break;
          g = live[0];
          ++j;
        }
        if (dropped) continue;
        for (std::size_t t = 0; t < path.size(); ++t) alive[a + t][static_cast<std::size_t>(path[t])] = false;
        paths[a].push_back(path);
        accepted = true;
      }
    }
  }
  return paths;
}

// The store's packed matrices of the build's scalar give what sparse ones give, on one
// thread and on several, and the paths of marks spread anew before each pass: levels of up
// to 900 generators (the branching marks of a level spread in several blocks), and the
// lowest int, which fails the integer search.
TEST(LevelPersistence, PackedMatricesGiveWhatSparseOnesGive) {
  using Store = quorl::vectalg::Matrix<Coefficients::Scalar>;
  const auto packed = [](const std::vector<IntMatrix>& matrices) {
    std::vector<Store> store;
    for (const IntMatrix& m : matrices) {
      Store converted(m.numberOfRows(), m.numberOfColumns());
      for (int r = 1; r <= m.numberOfRows(); ++r)
        for (int c = 1; c <= m.numberOfColumns(); ++c) converted(r, c) = Coefficients::Scalar(m(r, c));
      store.push_back(converted);
    }
    std::vector<PackedColumnMatrix<Coefficients::Scalar>> result;
    for (const auto& sparse : sparseOf(store)) result.emplace_back(sparse);
    return result;
  };
  std::mt19937 rng(20270104);
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<int> generators;
    const std::vector<IntMatrix> matrices = randomFiltration(rng, generators, 900, 3);
    if (matrices.empty()) continue;
    ASSERT_EQ(run(matrices, true).paths, pathsByFullSpreads(imageListsOf(matrices), generators)) << "trial " << trial;
    for (bool simplify : {false, true}) {
      const Outcome sparse = run(matrices, simplify);
      const auto [serial, parallel] = serialAndParallel([&] { return runOn(packed(matrices), simplify); });
      for (const Outcome* r : {&serial, &parallel}) {
        ASSERT_EQ(r->counts, sparse.counts) << "trial " << trial;
        ASSERT_EQ(r->paths, sparse.paths) << "trial " << trial;
        ASSERT_EQ(r->output, sparse.output) << "trial " << trial;
      }
    }
  }
  if (!kZ2) {
    EXPECT_THROW(runOn(packed({makeMatrix(2, 1, {1, INT_MIN})}), false), PersistenceOverflow);
  }
}

// Levels of tens of thousands of generators whose columns share most of their rows, as those
// of noisy images: a level's branching marks fill many windows of blocks, and the paths are
// those of marks spread anew before each pass, on one thread and on several.
TEST(LevelPersistence, ManyBranchingMarksOfOverlappingColumnsSpreadAsInOnePass) {
  std::mt19937 rng(20270105);
  const std::vector<int> generators = {30000, 29000, 27000, 26000};
  ImageLists images(generators.size() - 1);
  std::vector<SparseColumnMatrix<int>> matrices;
  std::uniform_int_distribution<int> percent(0, 99), near(0, 40);
  for (std::size_t k = 0; k + 1 < generators.size(); ++k) {
    const int columns = generators[k], rows = generators[k + 1];
    SparseColumnMatrix<int> matrix(rows, 0);
    images[k].resize(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      const int kind = percent(rng);
      const int terms = kind < 10 ? 0 : kind < 30 ? 1 : kind < 80 ? 2 : 3;
      const int base = static_cast<int>(static_cast<long long>(c) * rows / columns);
      std::vector<std::size_t>& column = images[k][static_cast<std::size_t>(c)];
      for (int t = 0; t < terms; ++t) column.push_back(static_cast<std::size_t>(std::min(rows - 1, base + near(rng))));
      std::sort(column.begin(), column.end());
      column.erase(std::unique(column.begin(), column.end()), column.end());
      std::vector<SparseColumnMatrix<int>::Entry> entries;
      for (const std::size_t row : column) entries.push_back({static_cast<int>(row), percent(rng) < 50 ? 1 : -1});
      matrix.appendColumn(entries);
    }
    matrices.push_back(std::move(matrix));
  }
  const auto pathsOf = [&] {
    LevelPersistence persistence(matrices, 0);
    persistence.simplifyByPaths();
    return persistence.m_paths;
  };
  const Paths expected = pathsByFullSpreads(images, generators);
  const auto [serial, parallel] = serialAndParallel(pathsOf);
  EXPECT_EQ(serial, expected);
  EXPECT_EQ(parallel, expected);
}

// Intervals known beforehand replace the sweep, with the same log and console, when what
// they leave beside the path stage's covers each level as its live generators do; counts
// that do not are set aside for the sweep's.
TEST(LevelPersistence, KnownIntervalsReplaceTheSweepWhenTheyAgreeWithThePathStage) {
  std::mt19937 rng(20270103);
  int wrongOnes = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<int> generators;
    const std::vector<IntMatrix> matrices = randomFiltration(rng, generators, 6, 2);
    if (matrices.empty()) continue;
    const Counts expected = expectedCounts(matrices, generators);
    // One class of the first interval that ends before the last level lives a level longer.
    Counts wrong = expected;
    for (std::size_t i = 0; i + 1 < wrong.size() && wrong == expected; ++i)
      for (std::size_t j = i; j + 2 < wrong.size(); ++j)
        if (wrong[i][j] > 0) {
          --wrong[i][j];
          ++wrong[i][j + 1];
          break;
        }
    for (bool simplify : {false, true}) {
      const Outcome swept = run(matrices, simplify);
      const Outcome given = run(matrices, simplify, 0, 0, &expected);
      ASSERT_EQ(given.counts, expected) << "trial " << trial;
      ASSERT_EQ(given.paths, swept.paths) << "trial " << trial;
      ASSERT_EQ(given.output, swept.output) << "trial " << trial;
      if (wrong == expected) continue;
      ++wrongOnes;
      const Outcome refused = run(matrices, simplify, 0, 0, &wrong);
      ASSERT_EQ(refused.counts, expected) << "trial " << trial;
      ASSERT_EQ(refused.output, swept.output) << "trial " << trial;
    }
  }
  EXPECT_GT(wrongOnes, 100);
}

// The columns of a dense matrix as the sweep reads them (0-based rows).
ColumnMatrix columnsOfDense(const IntMatrix& m) {
  ColumnMatrix columns(static_cast<std::size_t>(m.numberOfColumns()));
  for (int c = 1; c <= m.numberOfColumns(); ++c)
    for (int r = 1; r <= m.numberOfRows(); ++r) {
      const PersistenceScalar v = guardedEntry(PersistenceScalar(m(r, c)));
      if (v != PersistenceScalar(0)) columns[static_cast<std::size_t>(c - 1)].append(r - 1, v);
    }
  return columns;
}

// Where the sweep's eliminations over Q leave its range (as integer maps of 3-D noise can
// make them past 64 bits), the composed ranks give the intervals, with the same log and
// console. The bound is lowered so that small matrices reach it.
TEST(LevelPersistence, SweepBeyondItsRangeFallsBackOnComposedRanks) {
  if (kZ2) GTEST_SKIP() << "eliminations mod 2 cannot overflow";
  std::mt19937 rng(20270102);
  int beyondTheBound = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<int> generators;
    const std::vector<IntMatrix> matrices = randomFiltration(rng, generators, 14, 6);
    if (matrices.empty()) continue;
    const Counts expected = expectedCounts(matrices, generators);
    for (bool simplify : {false, true}) {
      const Outcome unbounded = run(matrices, simplify);
      const SweepBoundOverride bound(3);
      const Outcome bounded = run(matrices, simplify);
      ASSERT_EQ(bounded.counts, expected) << "trial " << trial << " simplify " << simplify;
      ASSERT_EQ(bounded.paths, unbounded.paths) << "trial " << trial;
      ASSERT_EQ(bounded.output, unbounded.output) << "trial " << trial;
    }
    std::vector<ColumnMatrix> maps;
    for (const IntMatrix& m : matrices) maps.push_back(columnsOfDense(m));
    Counts counts = countsWith(static_cast<int>(generators.size()), {});
    const SweepBoundOverride bound(3);
    try {
      addIntervals(dualsOf(maps, generators), generators, counts);
    } catch (const PersistenceOverflow&) {
      ++beyondTheBound;
    }
  }
  EXPECT_GT(beyondTheBound, 0) << "no filtration took the sweep beyond the lowered bound";
}

// Chains whose columns hold several terms of 1, -1, 2, -2 or 3 (sums on one row may
// cancel): the images meet the pivots of earlier survivors inside them, eliminations bring
// in further pivots and scale by non-unit pivots, and the sweep alone must give the ranks.
TEST(LevelPersistence, SweepOfDenseChainsAgreesWithRanksOfComposedMaps) {
  std::mt19937 rng(20270103);
  std::uniform_int_distribution<int> levels(2, 6), sizes(0, 12), terms(0, 4), value(0, 4);
  const int values[] = {1, -1, 2, -2, 3};
  int beyondTheRange = 0;  // chains whose eliminations leave 64 bits (integers)
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<int> generators(static_cast<std::size_t>(levels(rng)));
    for (int& g : generators) g = sizes(rng);
    std::vector<IntMatrix> matrices;
    for (std::size_t k = 0; k + 1 < generators.size(); ++k) {
      IntMatrix m(generators[k + 1], generators[k]);
      for (int c = 1; c <= m.numberOfColumns() && m.numberOfRows() > 0; ++c) {
        std::uniform_int_distribution<int> row(1, m.numberOfRows());
        for (int t = terms(rng); t > 0; --t) m(row(rng), c) += values[value(rng)];
      }
      matrices.push_back(m);
    }
    std::vector<ColumnMatrix> maps;
    for (const IntMatrix& m : matrices) maps.push_back(columnsOfDense(m));
    Counts counts = countsWith(static_cast<int>(generators.size()), {});
    std::size_t total = 0;
    try {
      total = addIntervals(dualsOf(maps, generators), generators, counts);
    } catch (const PersistenceOverflow&) {
      ++beyondTheRange;  // the composed ranks take over there
      continue;
    }
    ASSERT_EQ(counts, expectedCounts(matrices, generators)) << "trial " << trial;
    std::size_t born = 0;
    for (const std::vector<int>& row : counts)
      for (int c : row) born += static_cast<std::size_t>(c);
    ASSERT_EQ(total, born) << "trial " << trial;
  }
  EXPECT_LT(beyondTheRange, 25);
}

// Levels of hundreds to thousands of generators, columns of entries 1 or -1 (up to four mod
// 2, up to two for integers, which the composed ranks keep in the int range): long images,
// many eliminations per image and survivors that fill in, against the composed ranks.
TEST(LevelPersistence, SweepOfLargeChainsAgreesWithComposedRanks) {
  std::mt19937 rng(20270104);
  std::uniform_int_distribution<int> sizes(300, 1500), terms(1, kZ2 ? 4 : 2), percent(0, 99);
  int compared = 0;
  for (int trial = 0; trial < 8; ++trial) {
    std::vector<int> generators = {sizes(rng)};
    std::vector<ColumnMatrix> maps;
    for (int k = 0; k < 4; ++k) {
      const int rows = sizes(rng);
      std::uniform_int_distribution<int> row(0, rows - 1);
      ColumnMatrix map(static_cast<std::size_t>(generators.back()));
      for (IndexChain& column : map) {
        if (percent(rng) < 10) continue;
        std::vector<int> picked;
        for (int t = terms(rng); t > 0; --t) picked.push_back(row(rng));
        std::sort(picked.begin(), picked.end());
        picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
        for (int r : picked) column.append(r, PersistenceScalar(percent(rng) < 70 ? 1 : -1));
      }
      maps.push_back(std::move(map));
      generators.push_back(rows);
    }
    Counts expected = countsWith(static_cast<int>(generators.size()), {});
    try {
      addIntervalsByComposedRanks(dualsOf(maps, generators), generators, expected, [](int) {});
    } catch (const PersistenceOverflow&) {
      continue;  // integer ranks beyond the int range of the composed maps
    }
    Counts counts = countsWith(static_cast<int>(generators.size()), {});
    addIntervals(dualsOf(maps, generators), generators, counts);
    ASSERT_EQ(counts, expected) << "trial " << trial;
    ++compared;
  }
  EXPECT_GE(compared, 4);
}

// ---- Large filtrations close to permutations ----

using IntSparse = SparseColumnMatrix<int>;

// Column g of level k maps to `rowOf(g)` (no entry for -1).
IntSparse mapOf(int rows, int columns, const std::function<int(int)>& rowOf) {
  IntSparse m(rows, 0);
  for (int g = 0; g < columns; ++g) {
    std::vector<IntSparse::Entry> column;
    if (rowOf(g) >= 0) column.push_back(IntSparse::Entry{rowOf(g), 1});
    m.appendColumn(column);
  }
  return m;
}

// Thousands of generators (several blocks of images): a permutation, a fold of pairs, a
// map that kills a third (whose rows are born anew), and an injection into a larger level.
TEST(LevelPersistence, LargePermutationLikeFiltration) {
  const int n = 9000;
  std::vector<IntSparse> maps = {
      mapOf(n, n, [n](int g) { return static_cast<int>((7LL * g + 3) % n); }),
      mapOf(n / 2, n, [](int g) { return g / 2; }),
      mapOf(n / 2, n / 2, [](int g) { return g % 3 == 0 ? -1 : g; }),
      mapOf(n, n / 2, [](int g) { return 2 * g; }),
  };
  const int killed = (n / 2 + 2) / 3;
  for (bool simplify : {false, true}) {
    LevelPersistence lp(maps, 0);
    if (simplify) lp.simplifyByPaths();
    lp.findRemainingIntervals();
    EXPECT_EQ(lp.m_intervalCounts, countsWith(5, {{0, 1, n / 2}, {0, 2, killed}, {0, 4, n / 2 - killed},
                                                  {3, 4, killed}, {4, 4, n / 2}}))
        << simplify;
  }
}

// ---- Sparse vectors of the sweep ----

SweepChain sweepChain(const std::vector<std::pair<int, long long>>& entries) {
  SweepChain c;
  for (const auto& e : entries) c.append(e.first, SweepScalar(e.second));
  return c;
}

template <typename S>
long long valueOf(S v) {
  if constexpr (std::is_integral_v<S>)
    return v;
  else
    return v.value();
}

std::vector<std::pair<int, long long>> entriesOf(const SweepChain& c) {
  std::vector<std::pair<int, long long>> entries;
  for (const auto& e : c) entries.emplace_back(e.first, valueOf(e.second));
  return entries;
}

// row = a * row + b * other on a dense vector of 64 rows, the entry at `cancelled` left 0.
SweepChain combined(const SweepChain& row, long long a, long long b, const SweepChain& other, int cancelled = -1) {
  DenseVector vector;
  vector.fit(64);
  vector.load(row);
  vector.combine(SweepScalar(a), SweepScalar(b), PackedSweepVector(other), cancelled);
  return vector.take();
}

TEST(SweepChain, CombinationErasesCancelledEntries) {
  SweepChain row = combined(sweepChain({{1, 1}, {3, 1}}), 1, -1, sweepChain({{3, 1}, {4, 1}}));
  EXPECT_EQ(entriesOf(row), (std::vector<std::pair<int, long long>>{{1, 1}, {4, kZ2 ? 1 : -1}}));
  row = combined(sweepChain({{0, 1}, {2, 1}, {5, 1}}), 1, 1, sweepChain({{2, 1}, {5, 1}}), 5);  // 5 is cancelled
  using Entries = std::vector<std::pair<int, long long>>;
  EXPECT_EQ(entriesOf(row), kZ2 ? (Entries{{0, 1}}) : (Entries{{0, 1}, {2, 2}}));
  // Keys come out rising whatever order they came in, and a vector left by an overflow
  // holds nothing once loaded again.
  DenseVector vector;
  vector.fit(8);
  vector.load(sweepChain({{6, 1}}));
  vector.combine(SweepScalar(1), SweepScalar(1), PackedSweepVector(sweepChain({{0, 1}, {7, 1}})), -1);
  EXPECT_EQ(entriesOf(vector.take()), (Entries{{0, 1}, {6, 1}, {7, 1}}));
  if (kZ2) return;
  const SweepBoundOverride bound(3);
  vector.load(sweepChain({{1, 3}}));
  EXPECT_THROW(vector.combine(SweepScalar(1), SweepScalar(1), PackedSweepVector(sweepChain({{0, 1}, {1, 1}})), -1),
               PersistenceOverflow);
  vector.load(sweepChain({{2, 1}}));
  EXPECT_EQ(entriesOf(vector.take()), (Entries{{2, 1}}));
}

// Elimination by quotients where the pivot divides, by the gcd where it does not; the
// result keeps the span over Q with the pivot row, and the pivot need not be the last key.
TEST(SweepChain, EliminationRemovesThePivotEntry) {
  if (kZ2) GTEST_SKIP() << "mod 2 every pivot is 1";
  struct Case {
    std::vector<std::pair<int, long long>> row, pivot;
    int key;
    std::vector<std::pair<int, long long>> expected;
  };
  const std::vector<Case> cases = {
      {{{0, 5}, {3, 4}}, {{1, 1}, {3, 2}}, 3, {{0, 5}, {1, -2}}},
      {{{0, 1}, {3, 3}}, {{1, 1}, {3, 2}}, 3, {{0, 2}, {1, -3}}},
      {{{2, 7}, {3, -6}}, {{2, 1}, {3, -4}}, 3, {{2, -11}}},
      {{{0, 2}, {1, 3}, {4, 1}}, {{1, 1}, {4, 5}}, 1, {{0, 2}, {4, -14}}},
      {{{1, -4}, {5, 1}}, {{1, 6}, {2, 1}}, 1, {{1, 0}, {2, 2}, {5, 3}}},
  };
  for (const Case& c : cases) {
    const SweepChain row = sweepChain(c.row), pivot = sweepChain(c.pivot);
    const auto [a, b] = cancellingFactors(row.coefficient(c.key), pivot.coefficient(c.key));
    EXPECT_EQ(a * row.coefficient(c.key) + b * pivot.coefficient(c.key), 0);
    EXPECT_NE(a, 0);
    std::vector<std::pair<int, long long>> expected;
    for (const auto& e : c.expected)
      if (e.second != 0) expected.push_back(e);
    EXPECT_EQ(entriesOf(combined(row, valueOf(a), valueOf(b), pivot, c.key)), expected);
  }
  SweepChain row = sweepChain({{0, 6}, {4, -9}}), scratch;
  divideByContent(row, scratch);
  EXPECT_EQ(entriesOf(row), (std::vector<std::pair<int, long long>>{{0, 2}, {4, -3}}));
}

// A vector being reduced whose integers pass 2^32 is divided by their gcd, a positive one
// (the reductions and the survivors stay what they were); below that, or with a gcd of 1,
// it is left as it is.
TEST(SweepChain, LargeIntegersAreDividedByTheirGcd) {
  if (kZ2) GTEST_SKIP() << "nothing is divided mod 2";
  using Entries = std::vector<std::pair<int, long long>>;
  const long long large = 1LL << 40;
  EXPECT_EQ(entriesOf(combined(sweepChain({{1, -1}, {2, 3}}), large, 1, sweepChain({{3, 2 * large}}))),
            (Entries{{1, -1}, {2, 3}, {3, 2}}));
  // -3 * (6, -4) + 2 * (2^38, 0) = (2^39 - 18, 12), of gcd 2.
  EXPECT_EQ(entriesOf(combined(sweepChain({{1, 6}, {2, -4}}), -3, 2, sweepChain({{1, large / 4}}))),
            (Entries{{1, large / 4 - 9}, {2, 6}}));
  EXPECT_EQ(entriesOf(combined(sweepChain({{1, large + 1}, {2, large}}), 1, 1, sweepChain({{3, 1}}))),
            (Entries{{1, large + 1}, {2, large}, {3, 1}}));
  EXPECT_EQ(entriesOf(combined(sweepChain({{1, 1LL << 30}, {2, 1LL << 31}}), 1, 1, sweepChain({{3, 1LL << 30}}))),
            (Entries{{1, 1LL << 30}, {2, 1LL << 31}, {3, 1LL << 30}}));
  // The gcd so far shrinks from 12 to 6 to 2, past a value that 6 divides.
  EXPECT_EQ(entriesOf(combined(sweepChain({{1, 12}, {2, -18}, {4, 24}}), 1, 1, sweepChain({{3, large}}))),
            (Entries{{1, 6}, {2, -9}, {3, large / 2}, {4, 12}}));
}

TEST(SweepChain, IntegerResultsBeyondTheRangeThrow) {
  if (kZ2) GTEST_SKIP() << "Z2 arithmetic cannot overflow";
  SweepChain row = combined(sweepChain({{1, LLONG_MAX - 1}, {2, 1}}), 1, 1, sweepChain({{1, 1}}));
  EXPECT_EQ(entriesOf(row).front().second, LLONG_MAX);
  EXPECT_THROW(combined(row, 1, 1, sweepChain({{1, 1}})), PersistenceOverflow);
  row = combined(sweepChain({{1, -LLONG_MAX + 1}, {2, 1}}), 1, -1, sweepChain({{1, 1}}));
  EXPECT_EQ(entriesOf(row).front().second, -LLONG_MAX);
  EXPECT_THROW(combined(row, 1, -1, sweepChain({{1, 1}})), PersistenceOverflow);  // the lowest value
  EXPECT_THROW(combined(sweepChain({{2, LLONG_MAX / 2 + 1}, {5, 1}}), 2, 1, sweepChain({{3, 1}})),
               PersistenceOverflow);  // a scaled entry
  const PackedColumns matrix = packedOf({IndexChain(0), IndexChain(0)}, 1);
  EXPECT_THROW(imageOf(matrix, PackedSweepVector(sweepChain({{0, LLONG_MAX}, {1, 1}}))), PersistenceOverflow);  // a sum
  // The failed sum leaves nothing behind for the next image.
  EXPECT_EQ(entriesOf(imageOf(matrix, PackedSweepVector(sweepChain({{0, 2}, {1, 3}})))),
            (std::vector<std::pair<int, long long>>{{0, 5}}));
}

// Random combinations on 40 rows, with a = 1 or a scaling factor, the cancelled key
// anywhere in `other`, absent or none, and values of `other` past 32 bits (held in 64). In
// the sweep's range they run without a check per entry, with the range cut to 2^32 checked
// entry by entry: both give the plain sums (divided by their gcd past 2^32), and the
// checked one throws exactly where a scaled entry or a sum leaves the range.
TEST(SweepChain, CheckedAndUncheckedCombinationsAgreeWithPlainSums) {
  if (kZ2) GTEST_SKIP() << "mod 2 nothing is checked";
  using Entries = std::vector<std::pair<int, long long>>;
  constexpr int rows = 40;
  const long long limit = 1LL << 32;
  const long long values[] = {1, -1, 2, -3, 7, 1LL << 20, -(1LL << 31), (1LL << 33) + 1};
  std::mt19937 rng(20270105);
  std::uniform_int_distribution<int> small(0, 4), held(0, 6), any(0, 7), percent(0, 99), key(-1, rows);
  int thrown = 0, divided = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<long long> row(rows, 0), other(rows, 0);
    for (long long& v : row) v = percent(rng) < 30 ? values[held(rng)] : 0;
    for (long long& v : other) v = percent(rng) < 30 ? values[any(rng)] : 0;
    const long long a = percent(rng) < 70 ? 1 : values[small(rng)], b = values[small(rng)];
    const int cancelled = key(rng);
    Entries rowEntries, otherEntries;
    for (int r = 0; r < rows; ++r) {
      if (row[r] != 0) rowEntries.emplace_back(r, row[r]);
      if (other[r] != 0) otherEntries.emplace_back(r, other[r]);
    }
    std::vector<long long> sum(rows, 0);
    bool beyond = false;  // a value the checked combination meets is past the limit
    long long largest = 0, gcd = 0;
    for (int r = 0; r < rows; ++r) {
      if (a != 1 && std::llabs(a * row[r]) > limit) beyond = true;
      sum[r] = r == cancelled && other[r] != 0 ? 0 : a * row[r] + b * other[r];
      if (other[r] != 0 && std::llabs(sum[r]) > limit) beyond = true;
      largest = std::max(largest, std::llabs(sum[r]));
      gcd = std::gcd(gcd, sum[r]);
    }
    Entries expected;
    divided += largest > limit && gcd > 1;
    for (int r = 0; r < rows; ++r)
      if (sum[r] != 0) expected.emplace_back(r, largest > limit ? sum[r] / gcd : sum[r]);
    EXPECT_EQ(entriesOf(combined(sweepChain(rowEntries), a, b, sweepChain(otherEntries), cancelled)), expected)
        << "trial " << trial;
    const SweepBoundOverride bound(limit);
    if (beyond) {
      ++thrown;
      EXPECT_THROW(combined(sweepChain(rowEntries), a, b, sweepChain(otherEntries), cancelled), PersistenceOverflow)
          << "trial " << trial;
    } else {
      EXPECT_EQ(entriesOf(combined(sweepChain(rowEntries), a, b, sweepChain(otherEntries), cancelled)), expected)
          << "trial " << trial;
    }
  }
  EXPECT_GT(thrown, 100);
  EXPECT_GT(divided, 10);
}

// Where a combination could leave the range though no value held comes near it (a large
// factor, a large entry of `other`, a sum), the entries are checked and it throws.
TEST(SweepChain, CombinationsThatMayLeaveTheRangeAreChecked) {
  if (kZ2) GTEST_SKIP() << "mod 2 nothing is checked";
  using Entries = std::vector<std::pair<int, long long>>;
  const long long held = (1LL << 32) - 1;
  struct Case {
    Entries row;
    long long a, b;
    Entries other;
    bool throws;
  };
  const std::vector<Case> cases = {
      {{{2, held}}, (1LL << 31) + 1, 1, {{3, 1}}, true},  // the scaled entry passes 2^63
      {{{2, held}}, (1LL << 31) - 1, 1, {{3, 1}}, false},
      {{{1, 1}}, 1, 1LL << 33, {{1, 1}, {2, 1LL << 30}}, true},  // b times an entry of other
      {{{1, 1}}, 1, 1LL << 32, {{1, 1}, {2, 1LL << 30}}, false},
      {{{1, 1}}, 1, LLONG_MAX - (1LL << 32) + 1, {{1, 1}}, false},
      {{{1, 1LL << 32}}, 1, LLONG_MAX - (1LL << 32) + 1, {{1, 1}}, true},  // the sum
  };
  for (const Case& c : cases) {
    if (c.throws) {
      EXPECT_THROW(combined(sweepChain(c.row), c.a, c.b, sweepChain(c.other)), PersistenceOverflow) << c.a << " " << c.b;
    } else {
      EXPECT_NO_THROW(combined(sweepChain(c.row), c.a, c.b, sweepChain(c.other))) << c.a << " " << c.b;
    }
  }
}

// Long vectors whose images hit thousands of rows spread up to 600, 100,000, 3 million and
// 5 million (rows sorted by digits of several sizes, or compared): the image lists every
// row hit once, by rising row, with the summed value.
TEST(SweepChain, ImagesOfLongVectorsComeOutByRisingRow) {
  std::mt19937 rng(20270106);
  for (const int rows : {600, 100000, 3000000, 5000000}) {
    std::uniform_int_distribution<int> row(0, rows - 1), value(1, 3);
    const int columns = 400;
    ColumnMatrix matrix(static_cast<std::size_t>(columns));
    std::map<int, long long> expected;
    SweepChain vector;
    for (int c = 0; c < columns; ++c) {
      std::vector<int> picked;
      for (int t = 0; t < 8; ++t) picked.push_back(row(rng));
      std::sort(picked.begin(), picked.end());
      picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
      const int weight = value(rng);
      vector.append(c, SweepScalar(weight));
      for (const int r : picked) {
        const int entry = value(rng);
        matrix[static_cast<std::size_t>(c)].append(r, PersistenceScalar(entry));
        expected[r] += static_cast<long long>(weight) * entry;
      }
    }
    std::vector<std::pair<int, long long>> entries;
    for (const auto& [r, sum] : expected)
      if (valueOf(SweepScalar(sum)) != 0) entries.emplace_back(r, valueOf(SweepScalar(sum)));
    EXPECT_EQ(entriesOf(imageOf(packedOf(matrix, rows), PackedSweepVector(vector))), entries) << rows;
  }
}

// Matrices of up to 80,000 columns (several blocks), with random columns and rows dropped:
// the cut transpose is the plain one, renumbered, on one thread and on several.
TEST(PackedColumns, KeptTransposeIsThePlainTransposeOfWhatIsKept) {
  std::mt19937 rng(20270103);
  for (const int columns : {0, 1, 7, 40000, 80000}) {
    std::uniform_int_distribution<int> rowsOf(1, 3000), percent(0, 99), terms(0, 4);
    const int rows = rowsOf(rng);
    std::uniform_int_distribution<int> row(0, rows - 1);
    ColumnMatrix matrix(static_cast<std::size_t>(columns));
    for (IndexChain& column : matrix) {
      std::vector<int> picked;
      for (int t = terms(rng); t > 0; --t) picked.push_back(row(rng));
      std::sort(picked.begin(), picked.end());
      picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
      for (const int r : picked) column.append(r, PersistenceScalar(percent(rng) < 50 ? 1 : 3));
    }
    std::vector<bool> keptColumns(static_cast<std::size_t>(columns)), keptRows(static_cast<std::size_t>(rows));
    for (std::size_t c = 0; c < keptColumns.size(); ++c) keptColumns[c] = percent(rng) < 80;
    for (std::size_t r = 0; r < keptRows.size(); ++r) keptRows[r] = percent(rng) < 70;
    const Numbering columnNumbers = numberingOf(keptColumns), rowNumbers = numberingOf(keptRows);

    ColumnMatrix expected(static_cast<std::size_t>(rowNumbers.kept));
    for (std::size_t c = 0; c < matrix.size(); ++c)
      for (const auto& entry : matrix[c])
        if (keptColumns[c] && keptRows[static_cast<std::size_t>(entry.first)])
          expected[static_cast<std::size_t>(rowNumbers.numbers[static_cast<std::size_t>(entry.first)])].append(
              columnNumbers.numbers[c], entry.second);
    const PackedColumns plain = packedOf(expected, columnNumbers.kept);
    const auto [serial, parallel] = serialAndParallel(
        [&] { return keptTranspose(packedMatrixOf(matrix, rows), columnNumbers, rowNumbers); });
    for (const PackedColumns* transpose : {&serial, &parallel}) {
      EXPECT_EQ(transpose->rows, plain.rows) << columns;
      EXPECT_EQ(transpose->starts, plain.starts) << columns;
      EXPECT_TRUE(transpose->entries == plain.entries) << columns;
    }
  }
}

// Vectors of small values and, every third, of values past 32 bits (held in 64); the small
// ones also with the range cut so that every sum is checked.
TEST(SweepChain, ImageMatchesDenseProduct) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> size(0, 6), value(-3, 3), percent(0, 99);
  for (int trial = 0; trial < 600; ++trial) {
    const bool wide = trial % 3 == 0;
    const long long shift = wide ? 1LL << 33 : 0;
    const SweepBoundOverride bound(trial % 2 == 0 || wide ? largestSweepEntry : (1LL << 31) - 1);
    const int rows = size(rng), cols = size(rng) + 1;
    Dense a(static_cast<std::size_t>(rows), std::vector<std::int64_t>(static_cast<std::size_t>(cols), 0));
    ColumnMatrix matrix(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c)
      for (int r = 0; r < rows; ++r)
        if (percent(rng) < 40) {
          const PersistenceScalar v(value(rng));
          a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = static_cast<int>(v);
          matrix[static_cast<std::size_t>(c)].append(r, v);
        }
    std::vector<std::int64_t> x(static_cast<std::size_t>(cols), 0);
    SweepChain vector;
    for (int c = 0; c < cols; ++c)
      if (percent(rng) < 50) {
        const int v0 = value(rng);
        const SweepScalar v(v0 < 0 ? v0 - shift : v0 + shift);
        x[static_cast<std::size_t>(c)] = valueOf(v);
        vector.append(c, v);
      }
    const SweepChain image = imageOf(packedOf(matrix, rows), PackedSweepVector(vector));
    for (int r = 0; r < rows; ++r) {
      std::int64_t sum = 0;
      for (int c = 0; c < cols; ++c) sum += a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] * x[static_cast<std::size_t>(c)];
      ASSERT_EQ(image.coefficient(r), SweepScalar(sum)) << trial;
    }
  }
}

}  // namespace
