// Intervals of a level image's sublevel filtration, against persistent Betti numbers from
// ranks of the boundary matrices of small images (mod 2 in the Z2 builds, mod a large
// prime standing for Q in the integer builds).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "algebra/coefficients.h"
#include "persistence/guarded_arithmetic.h"
#include "persistence/sublevel_intervals.h"

namespace {

using Counts = std::vector<std::vector<int>>;

constexpr bool kZ2 = !std::is_same_v<Coefficients::PersistenceScalar, int>;
constexpr ReductionLimits kNoLimit{SIZE_MAX, SIZE_MAX};
constexpr std::int64_t kPrime = kZ2 ? 2 : 1000000007;

std::int64_t reduced(std::int64_t v) { return ((v % kPrime) + kPrime) % kPrime; }

std::int64_t power(std::int64_t base, std::int64_t exponent) {
  std::int64_t result = 1;
  for (base = reduced(base); exponent > 0; exponent >>= 1, base = base * base % kPrime)
    if (exponent & 1) result = result * base % kPrime;
  return result;
}

// Rank of a dense matrix (rows of equal length) over the prime field.
int rankOf(std::vector<std::vector<std::int64_t>> rows) {
  int rank = 0;
  const std::size_t columns = rows.empty() ? 0 : rows[0].size();
  for (std::size_t c = 0; c < columns && rank < static_cast<int>(rows.size()); ++c) {
    std::size_t pivot = static_cast<std::size_t>(rank);
    while (pivot < rows.size() && rows[pivot][c] == 0) ++pivot;
    if (pivot == rows.size()) continue;
    std::swap(rows[pivot], rows[static_cast<std::size_t>(rank)]);
    const std::vector<std::int64_t>& top = rows[static_cast<std::size_t>(rank)];
    const std::int64_t inverse = power(top[c], kPrime - 2);
    for (std::size_t r = static_cast<std::size_t>(rank) + 1; r < rows.size(); ++r) {
      const std::int64_t factor = rows[r][c] * inverse % kPrime;
      if (factor == 0) continue;
      for (std::size_t k = c; k < columns; ++k) rows[r][k] = reduced(rows[r][k] - factor * top[k]);
    }
    ++rank;
  }
  return rank;
}

// The cubical complex of a box of cubes: cells by their doubled coordinates (odd along the
// axes they span), each with the lowest level of the cubes holding it.
struct Complex {
  int dim;
  int extent[3];  // doubled sizes + 1
  std::vector<int> level;  // per doubled coordinate; INT32_MAX when no cube holds it
  std::vector<std::vector<int>> cellsOfDim;

  int at(const int* q) const { return q[0] + extent[0] * (q[1] + extent[1] * q[2]); }
};

Complex complexOf(int dim, const std::vector<int>& levels, const int* sizes) {
  Complex complex{dim, {1, 1, 1}, {}, {}};
  for (int a = 0; a < dim; ++a) complex.extent[a] = 2 * sizes[a] + 1;
  complex.level.assign(static_cast<std::size_t>(complex.extent[0] * complex.extent[1] * complex.extent[2]), INT32_MAX);
  complex.cellsOfDim.resize(static_cast<std::size_t>(dim) + 1);
  int q[3] = {0, 0, 0};
  for (q[2] = 0; q[2] < complex.extent[2]; ++q[2])
    for (q[1] = 0; q[1] < complex.extent[1]; ++q[1])
      for (q[0] = 0; q[0] < complex.extent[0]; ++q[0]) {
        int lowest = INT32_MAX;
        int cellDim = 0;
        // The cubes holding the cell: along an even coordinate both neighbours.
        int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (int a = 0; a < dim; ++a) {
          if (q[a] % 2) {
            ++cellDim;
            lo[a] = hi[a] = q[a] / 2;
          } else {
            lo[a] = std::max(0, q[a] / 2 - 1);
            hi[a] = std::min(sizes[a] - 1, q[a] / 2);
          }
        }
        int c[3] = {0, 0, 0};
        for (c[2] = lo[2]; c[2] <= hi[2]; ++c[2])
          for (c[1] = lo[1]; c[1] <= hi[1]; ++c[1])
            for (c[0] = lo[0]; c[0] <= hi[0]; ++c[0])
              lowest = std::min(lowest, levels[static_cast<std::size_t>(c[0] + sizes[0] * (c[1] + sizes[1] * c[2]))]);
        complex.level[static_cast<std::size_t>(complex.at(q))] = lowest;
        complex.cellsOfDim[static_cast<std::size_t>(cellDim)].push_back(complex.at(q));
      }
  return complex;
}

// Boundary coefficients of a cell: faces by their place, signs alternating over the
// spanned axes.
std::map<int, int> boundaryOf(const Complex& complex, int cell) {
  int q[3] = {cell % complex.extent[0], cell / complex.extent[0] % complex.extent[1],
              cell / (complex.extent[0] * complex.extent[1])};
  std::map<int, int> faces;
  int sign = 1;
  for (int a = 0; a < complex.dim; ++a) {
    if (q[a] % 2 == 0) continue;
    for (int side : {-1, 1}) {
      int face[3] = {q[0], q[1], q[2]};
      face[a] += side;
      faces[complex.at(face)] += side * sign;
    }
    sign = -sign;
  }
  return faces;
}

// rank of H_q(X_i) -> H_q(X_j), X_t holding the cells of level <= t:
// dim Z_q(X_i) - dim(B_q(X_j) within X_i), the latter being rank d_{q+1}(X_j) less the
// rank of its rows outside X_i.
int persistentRank(const Complex& complex, int grade, int i, int j) {
  const auto in = [&](int cell, int t) { return complex.level[static_cast<std::size_t>(cell)] <= t; };
  const auto matrix = [&](int cellDim, int columnLevel, const auto& rowKept) {
    std::vector<int> faces;
    if (cellDim > 0)
      for (int f : complex.cellsOfDim[static_cast<std::size_t>(cellDim) - 1])
        if (rowKept(f)) faces.push_back(f);
    std::vector<std::vector<std::int64_t>> rows(faces.size());
    for (int cell : complex.cellsOfDim[static_cast<std::size_t>(cellDim)]) {
      if (!in(cell, columnLevel)) continue;
      const std::map<int, int> boundary = boundaryOf(complex, cell);
      for (std::size_t r = 0; r < faces.size(); ++r) {
        const auto found = boundary.find(faces[r]);
        rows[r].push_back(found == boundary.end() ? 0 : reduced(found->second));
      }
    }
    return rows;
  };
  int cellsAtI = 0;
  for (int cell : complex.cellsOfDim[static_cast<std::size_t>(grade)]) cellsAtI += in(cell, i);
  const int cycles = cellsAtI - rankOf(matrix(grade, i, [&](int f) { return in(f, i); }));
  if (grade == complex.dim) return cycles;
  const int boundaries = rankOf(matrix(grade + 1, j, [&](int f) { return in(f, j); }));
  const int outside = rankOf(matrix(grade + 1, j, [&](int f) { return in(f, j) && !in(f, i); }));
  return cycles - (boundaries - outside);
}

// The counts of classes alive exactly at level indices i..j of levels bot..bot+n-1.
Counts intervalsByRanks(const Complex& complex, int grade, int bot, int n) {
  std::vector<std::vector<int>> rank(static_cast<std::size_t>(n) + 1, std::vector<int>(static_cast<std::size_t>(n) + 1, 0));
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) rank[i][j] = persistentRank(complex, grade, bot + i, bot + j);
  const auto r = [&](int i, int j) { return i < 0 || j >= n ? 0 : rank[i][j]; };
  Counts counts(static_cast<std::size_t>(n) + 1, std::vector<int>(static_cast<std::size_t>(n) + 1, 0));
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) counts[i][j] = r(i, j) - r(i - 1, j) - r(i, j + 1) + r(i - 1, j + 1);
  return counts;
}

struct ImageCase {
  const char* name;
  int dim;
  int sizes[3];
  int highest;  // levels 1..highest at random
  int bot;
  int top;
  SubBoxRange box;  // lo = hi = 0: the whole box
  unsigned seed;
};

std::vector<int> randomLevels(const ImageCase& c) {
  std::mt19937 random(c.seed);
  std::uniform_int_distribution<int> level(1, c.highest);
  std::vector<int> levels(static_cast<std::size_t>(c.sizes[0] * c.sizes[1] * c.sizes[2]));
  for (int& v : levels) v = level(random);
  return levels;
}

// Each grade of the image case against the ranks of its sub-box's complex.
void expectIntervalsOfRanks(const ImageCase& c) {
  const std::vector<int> levels = randomLevels(c);
  SubBoxRange box = c.box;
  if (box.hi[0] == 0) box = {{0, 0, 0}, {c.sizes[0], c.sizes[1], c.sizes[2]}};
  std::vector<std::int16_t> image(levels.begin(), levels.end());
  const LevelImage levelImage{image.data(), {c.sizes[0], c.sizes[1], c.sizes[2]}, box};
  // The sub-box's cubes, those above the top level never entering.
  int sub[3] = {1, 1, 1};
  for (int a = 0; a < c.dim; ++a) sub[a] = box.hi[a] - box.lo[a];
  std::vector<int> subLevels;
  for (int z = box.lo[2]; z < box.hi[2]; ++z)
    for (int y = box.lo[1]; y < box.hi[1]; ++y)
      for (int x = box.lo[0]; x < box.hi[0]; ++x) {
        const int v = levels[static_cast<std::size_t>(x + c.sizes[0] * (y + c.sizes[1] * z))];
        subLevels.push_back(v > c.top ? INT32_MAX : v);
      }
  const Complex complex = complexOf(c.dim, subLevels, sub);
  const int n = c.top - c.bot + 1;
  for (int grade = 0; grade < c.dim; ++grade) {
    SCOPED_TRACE(std::string(c.name) + ", grade " + std::to_string(grade));
    const std::optional<Counts> found =
        c.dim == 2 ? sublevelIntervals<2>(levelImage, grade, c.bot, n, kNoLimit)
                   : sublevelIntervals<3>(levelImage, grade, c.bot, n, kNoLimit);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, intervalsByRanks(complex, grade, c.bot, n));
  }
}

TEST(SublevelIntervals, AgreeWithPersistentRanksOfTheBoundaryMatrices) {
  const ImageCase cases[] = {
      {"2-D, 5 levels", 2, {7, 6, 1}, 5, 1, 5, {}, 1},
      {"2-D, levels below bot and above top", 2, {8, 7, 1}, 6, 2, 4, {}, 2},
      {"2-D sub-box", 2, {9, 8, 1}, 4, 1, 4, {{2, 1, 0}, {7, 8, 1}}, 3},
      {"2-D, one row", 2, {12, 1, 1}, 3, 1, 3, {}, 4},
      {"3-D, 4 levels", 3, {4, 4, 3}, 4, 1, 4, {}, 5},
      {"3-D, 6 levels", 3, {4, 3, 4}, 6, 1, 6, {}, 6},
      {"3-D, levels below bot and above top", 3, {4, 4, 4}, 7, 3, 5, {}, 7},
      {"3-D sub-box", 3, {6, 5, 5}, 3, 1, 3, {{1, 0, 1}, {5, 4, 5}}, 8},
      {"3-D, two levels", 3, {5, 4, 3}, 2, 1, 2, {}, 9},
      {"3-D, one slab", 3, {6, 5, 1}, 4, 1, 4, {}, 10},
      {"3-D, many ties", 3, {6, 6, 5}, 3, 1, 3, {}, 12},
  };
  for (const ImageCase& c : cases) expectIntervalsOfRanks(c);
}

// A solid torus seen from its hole: the grade 1 class of the ring, born with the last cube
// that closes it, and the cavity of a shell, which dies with the cube that fills it.
TEST(SublevelIntervals, RingAndShell) {
  // 3 x 3 x 3 levels: the middle cube 3, the rest of the middle layer 1 except one cube at
  // 2, which closes the ring; the other layers 4: at level 4 the box is full.
  std::vector<std::int16_t> levels(27, 4);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) levels[static_cast<std::size_t>(x + 3 * y + 9)] = 1;
  levels[1 + 3 * 0 + 9] = 2;
  levels[1 + 3 * 1 + 9] = 3;
  const LevelImage image{levels.data(), {3, 3, 3}, {{0, 0, 0}, {3, 3, 3}}};
  Counts ring(5, std::vector<int>(5, 0));
  ring[1][1] = 1;  // the ring closes at level 2 and its hole is filled at level 3
  EXPECT_EQ(sublevelIntervals<3>(image, 1, 1, 4, kNoLimit), ring);
  Counts components(5, std::vector<int>(5, 0));
  components[0][3] = 1;
  EXPECT_EQ(sublevelIntervals<3>(image, 0, 1, 4, kNoLimit), components);
  EXPECT_EQ(sublevelIntervals<3>(image, 2, 1, 4, kNoLimit), Counts(5, std::vector<int>(5, 0)));

  // A 3 x 3 x 3 shell of level 1 around a centre of level 2: one cavity, alive at level 1.
  std::vector<std::int16_t> shell(27, 1);
  shell[13] = 2;
  const LevelImage shellImage{shell.data(), {3, 3, 3}, {{0, 0, 0}, {3, 3, 3}}};
  Counts cavity(3, std::vector<int>(3, 0));
  cavity[0][0] = 1;
  EXPECT_EQ(sublevelIntervals<3>(shellImage, 2, 1, 2, kNoLimit), cavity);
  // With the centre above the top level, the cavity is never filled.
  Counts lasting(2, std::vector<int>(2, 0));
  lasting[0][0] = 1;
  EXPECT_EQ(sublevelIntervals<3>(shellImage, 2, 1, 1, kNoLimit), lasting);
}

// A reduction of grade 1 beyond the integer range or beyond either limit of terms gives no
// counts (the caller falls back to the matrices); mod 2 nothing can overflow. The other
// grades have no reduction.
TEST(SublevelIntervals, ReductionsBeyondTheRangeOrTheTermLimitGiveNoCounts) {
  const ImageCase c{"3-D", 3, {5, 5, 5}, 6, 1, 6, {}, 11};
  const std::vector<int> values = randomLevels(c);
  std::vector<std::int16_t> levels(values.begin(), values.end());
  const LevelImage image{levels.data(), {5, 5, 5}, {{0, 0, 0}, {5, 5, 5}}};
  ASSERT_TRUE(sublevelIntervals<3>(image, 1, 1, 6, kNoLimit).has_value());
  for (const ReductionLimits limits : {ReductionLimits{0, SIZE_MAX}, ReductionLimits{SIZE_MAX, 0}}) {
    EXPECT_FALSE(sublevelIntervals<3>(image, 1, 1, 6, limits).has_value());
    EXPECT_TRUE(sublevelIntervals<3>(image, 0, 1, 6, limits).has_value());
    EXPECT_TRUE(sublevelIntervals<3>(image, 2, 1, 6, limits).has_value());
  }
  const SweepBoundOverride bound(0);
  EXPECT_EQ(sublevelIntervals<3>(image, 1, 1, 6, kNoLimit).has_value(), kZ2);
}

}  // namespace
