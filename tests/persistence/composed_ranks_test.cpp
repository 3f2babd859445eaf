// Ranks of composed maps from the triangularized levels, against ranks of the explicit
// products (over Q, mod 2 in the Z2 builds), and the interval fallback built on them.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra/coefficients.h"
#include "persistence/composed_ranks.h"
#include "persistence/guarded_arithmetic.h"
#include "persistence/interval_sweep.h"
#include "persistence/sparse_matrix.h"
#include "tests/run/serial_and_parallel.h"
#include "tests/persistence/column_maps.h"

namespace {

constexpr bool kZ2 = !std::is_same_v<PersistenceScalar, int>;

__extension__ typedef __int128 Wide;
// A dense integer matrix, dense[row][column].
using Dense = std::vector<std::vector<Wide>>;
using Table = std::vector<std::vector<int>>;

// rows x columns, given row by row.
Dense dense(int rows, int columns, const std::vector<int>& rowMajor) {
  Dense m(static_cast<std::size_t>(rows), std::vector<Wide>(static_cast<std::size_t>(columns), 0));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = rowMajor[static_cast<std::size_t>(r * columns + c)];
  return m;
}

// Checked 128-bit arithmetic: the brute force must not wrap either.
Wide times(Wide a, Wide b) {
  Wide result;
  if (__builtin_mul_overflow(a, b, &result)) throw std::overflow_error("brute force beyond 128 bits");
  return result;
}
Wide plus(Wide a, Wide b) {
  Wide result;
  if (__builtin_add_overflow(a, b, &result)) throw std::overflow_error("brute force beyond 128 bits");
  return result;
}

Dense product(const Dense& a, const Dense& b, int inner, int columns) {
  Dense m(a.size(), std::vector<Wide>(static_cast<std::size_t>(columns), 0));
  for (std::size_t r = 0; r < a.size(); ++r)
    for (std::size_t k = 0; k < static_cast<std::size_t>(inner); ++k)
      if (a[r][k] != 0)
        for (std::size_t c = 0; c < static_cast<std::size_t>(columns); ++c) m[r][c] = plus(m[r][c], times(a[r][k], b[k][c]));
  return m;
}

// Rank over Q by fraction-free elimination (mod 2 in the Z2 builds).
int rankOf(Dense m, int columns) {
  int rank = 0;
  Wide previous = 1;
  for (std::size_t c = 0; c < static_cast<std::size_t>(columns) && rank < static_cast<int>(m.size()); ++c) {
    const auto p = static_cast<std::size_t>(rank);
    if (kZ2)
      for (auto& row : m) row[c] = row[c] % 2 != 0 ? 1 : 0;
    std::size_t q = p;
    while (q < m.size() && m[q][c] == 0) ++q;
    if (q == m.size()) continue;
    std::swap(m[p], m[q]);
    for (std::size_t r = p + 1; r < m.size(); ++r) {
      for (std::size_t k = c + 1; k < static_cast<std::size_t>(columns); ++k) {
        m[r][k] = kZ2 ? (m[r][k] + m[r][c] * m[p][k]) % 2 : plus(times(m[p][c], m[r][k]), -times(m[r][c], m[p][k])) / previous;
      }
      m[r][c] = 0;
    }
    if (!kZ2) previous = m[p][c];
    ++rank;
  }
  return rank;
}

// p[i][j] from the explicit composed maps (level k has generators[k] generators).
Table ranksOfProducts(const std::vector<Dense>& maps, const std::vector<int>& generators) {
  const std::size_t n = generators.size();
  Table p(n + 1, std::vector<int>(n + 1, 0));
  for (std::size_t i = 0; i < n; ++i) {
    p[i][i] = generators[i];
    Dense composed;
    for (std::size_t j = i; j + 1 < n; ++j) {
      composed = j == i ? maps[j] : product(maps[j], composed, generators[j], generators[i]);
      p[i][j + 1] = rankOf(composed, generators[i]);
    }
  }
  return p;
}

ColumnMatrix columnsOf(const Dense& m, int columns) {
  ColumnMatrix result(static_cast<std::size_t>(columns));
  for (std::size_t r = 0; r < m.size(); ++r)
    for (std::size_t c = 0; c < result.size(); ++c)
      if (m[r][c] != 0) result[c].append(static_cast<int>(r), PersistenceScalar(static_cast<int>(m[r][c])));
  return result;
}

std::vector<PackedColumns> dualsOf(const std::vector<Dense>& maps, const std::vector<int>& generators) {
  std::vector<ColumnMatrix> columns;
  for (std::size_t k = 0; k < maps.size(); ++k) columns.push_back(columnsOf(maps[k], generators[k]));
  return dualsOf(columns, generators);
}

// Random levels of up to `largest` generators (some empty) and maps whose entries are
// small integers, 2 and -3 among them, with columns that repeat, scale or cancel others:
// the Euclid steps meet pivots that do not divide, and composites lose rank.
std::vector<Dense> randomMaps(std::mt19937& random, std::vector<int>& generators, int largest) {
  std::uniform_int_distribution<int> levels(1, 6), size(1, largest), percent(0, 99);
  std::uniform_int_distribution<int> entry(0, 6);
  const int values[] = {1, -1, 2, -3, 3, -2, 1};
  generators.assign(static_cast<std::size_t>(levels(random)), 0);
  for (int& g : generators) g = percent(random) < 12 ? 0 : size(random);
  std::vector<Dense> maps;
  for (std::size_t k = 0; k + 1 < generators.size(); ++k) {
    const int rows = generators[k + 1], columns = generators[k];
    Dense m(static_cast<std::size_t>(rows), std::vector<Wide>(static_cast<std::size_t>(columns), 0));
    for (int c = 0; c < columns; ++c) {
      const int kind = percent(random);
      const auto column = static_cast<std::size_t>(c);
      if (kind < 25 && c > 0) {  // a combination of two earlier columns, possibly cancelling
        std::uniform_int_distribution<int> earlier(0, c - 1);
        const auto a = static_cast<std::size_t>(earlier(random)), b = static_cast<std::size_t>(earlier(random));
        const int fa = values[entry(random)], fb = kind < 10 ? 0 : values[entry(random)];
        for (auto& row : m) row[column] = fa * row[a] + fb * row[b];
      } else if (kind < 35) {
        continue;  // a zero column
      } else {
        for (auto& row : m)
          if (percent(random) < 45) row[column] = values[entry(random)];
      }
    }
    maps.push_back(std::move(m));
  }
  return maps;
}

TEST(ComposedRanks, HandCheckedTables) {
  struct Case {
    const char* what;
    std::vector<int> generators;
    std::vector<Dense> maps;
  };
  const std::vector<Case> cases = {
      {"Euclid steps on 4 and 6", {1, 2}, {dense(2, 1, {4, 6})}},
      {"pivots 2 and 3 in one column", {2, 2}, {dense(2, 2, {2, 1, 3, 1})}},
      {"images that cancel in the composite", {1, 2, 1}, {dense(2, 1, {1, 1}), dense(1, 2, {1, -1})}},
      {"a composite that is 0 mod 2 only", {1, 2, 1}, {dense(2, 1, {1, 1}), dense(1, 2, {1, 1})}},
      {"an empty level between", {2, 0, 2}, {dense(0, 2, {}), dense(2, 0, {})}},
      {"an empty first level", {0, 2, 1}, {dense(2, 0, {}), dense(1, 2, {1, 2})}},
      {"a zero map", {2, 2, 2}, {dense(2, 2, {0, 0, 0, 0}), dense(2, 2, {1, 0, 0, 1})}},
      {"one level", {3}, {}},
      {"no levels", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(composedRanks(dualsOf(c.maps, c.generators), c.generators), ranksOfProducts(c.maps, c.generators));
  }
  // The composite [1 -1] * [1 1]^T is 0; [1 1] * [1 1]^T is 2, 0 mod 2 only.
  const std::vector<int> g = {1, 2, 1};
  EXPECT_EQ(composedRanks(dualsOf({dense(2, 1, {1, 1}), dense(1, 2, {1, -1})}, g), g)[0][2], 0);
  EXPECT_EQ(composedRanks(dualsOf({dense(2, 1, {1, 1}), dense(1, 2, {1, 1})}, g), g)[0][2], kZ2 ? 0 : 1);
}

// Small random tables of every shape against the ranks of the explicit products.
TEST(ComposedRanks, RandomTablesAgreeWithRanksOfProducts) {
  std::mt19937 random(20270102);
  for (const int largest : {3, 5, 8}) {
    for (int trial = 0; trial < 700; ++trial) {
      std::vector<int> generators;
      const std::vector<Dense> maps = randomMaps(random, generators, largest);
      ASSERT_EQ(composedRanks(dualsOf(maps, generators), generators), ranksOfProducts(maps, generators))
          << "largest " << largest << " trial " << trial;
    }
  }
}

// The fallback announces every start level once the ranks are known and adds the
// intervals they imply; a triangularization beyond the int range fails before any
// announcement.
TEST(ComposedRanks, AnnouncesEveryStartLevelOrFailsBeforeAny) {
  const std::vector<int> generators = {1, 2, 2, 1};
  std::vector<int> announced;
  const auto announce = [&announced](int i) { announced.push_back(i); };
  Table counts(5, std::vector<int>(5, 0));
  counts[1][1] = 7;  // counts found before stay
  const auto maps = dualsOf({dense(2, 1, {1, 1}), dense(2, 2, {2, 0, 0, 1}), dense(1, 2, {1, -2})}, generators);
  EXPECT_TRUE(addIntervalsByComposedRanks(maps, generators, counts, announce));
  EXPECT_EQ(announced, (std::vector<int>{0, 1, 2, 3, 4}));
  // Over Q the class of level 0 dies entering level 3 and one born at level 1 lives to the
  // end; mod 2 the entries 2 and -2 vanish, so the class born at level 1 dies entering level
  // 2 and one is born there.
  Table expected(5, std::vector<int>(5, 0));
  expected[1][1] = 7;
  expected[0][2] = 1;
  if (kZ2) {
    expected[1][1] += 1;
    expected[2][3] = 1;
  } else {
    expected[1][3] = 1;
  }
  EXPECT_EQ(counts, expected);

  if (kZ2) return;
  // The basis that triangularizes (1, 1) sums the next level's columns INT_MAX and INT_MAX.
  announced.clear();
  const std::vector<int> beyond = {1, 2, 1};
  EXPECT_THROW(addIntervalsByComposedRanks(dualsOf({dense(2, 1, {1, 1}), dense(1, 2, {INT_MAX, INT_MAX})}, beyond),
                                           beyond, counts, announce),
               PersistenceOverflow);
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(counts, expected);
}

// Levels of a thousand generators: the rows of the first map share a long dense start
// (columns that are all +-1) and then differ in a few entries, so one column meets every row
// at once; the second map is sparse, read in the bases that the first chose. The reductions
// and the product run side by side, and the intervals are those of the interval sweep, on
// one thread and on several.
TEST(ComposedRanks, LargeLevelsSideBySideGiveTheSweepsIntervals) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> percent(0, 99);
  const std::vector<int> generators = {1200, 1000, 900};
  const auto unit = [&] { return PersistenceScalar(percent(random) < 70 ? 1 : -1); };
  std::vector<ColumnMatrix> maps;
  for (const int denseColumns : {150, 0}) {
    const std::size_t k = maps.size();
    std::uniform_int_distribution<int> row(0, generators[k + 1] - 1);
    ColumnMatrix map(static_cast<std::size_t>(generators[k]));
    for (IndexChain& column : map) {
      if (&column - map.data() < denseColumns) {
        const PersistenceScalar v = unit();
        for (int r = 0; r < generators[k + 1]; ++r) column.append(r, v);
        continue;
      }
      std::vector<int> rows;
      for (int t = percent(random) < 10 ? 0 : 2; t > 0; --t) rows.push_back(row(random));
      std::sort(rows.begin(), rows.end());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      for (const int r : rows) column.append(r, unit());
    }
    maps.push_back(std::move(map));
  }
  const auto fallback = [&] {
    Table counts(generators.size() + 1, std::vector<int>(generators.size() + 1, 0));
    addIntervalsByComposedRanks(dualsOf(maps, generators), generators, counts, [](int) {});
    return counts;
  };
  const auto [serial, parallel] = serialAndParallel(fallback);
  EXPECT_EQ(serial, parallel);
  Table swept(generators.size() + 1, std::vector<int>(generators.size() + 1, 0));
  addIntervals(dualsOf(maps, generators), generators, swept);
  EXPECT_EQ(serial, swept);
}

}  // namespace
