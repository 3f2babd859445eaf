// CubBitSet: the empty collar, the acyclic-configuration test and the shave.

#include "cubical/cub_bitset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace {

// Cube coordinates, axis 0 first; a non-deduced alias, so dim comes from the set argument.
template <int dim>
struct CubeType {
  using type = std::array<int, dim>;
};
template <int dim>
using Cube = typename CubeType<dim>::type;
// The set is ordered and free of duplicates, so results can be compared with == and passed to
// std::includes.
template <int dim>
using Cubes = std::set<Cube<dim>>;

// Numbers the bits with axis 0 fastest, using the padded widths because rows are stored in whole
// words. With padded widths {64, 5, 4}, the cube (1, 2, 3) gets (3 * 5 + 2) * 64 + 1 = 1089.
// Coordinates are not checked against the box.
template <int dim>
std::uint64_t bitIndex(const CubBitSet<dim>& set, const Cube<dim>& c) {
  const int* padded = set.getPaddedBitWidth();
  std::uint64_t index = 0;
  for (int i = dim - 1; i >= 0; --i) index = index * static_cast<std::uint64_t>(padded[i]) + c[i];
  return index;
}

// The inverse of bitIndex: 1089 gives 1089 % 64 = 1, then 17 % 5 = 2, then 3.
template <int dim>
Cube<dim> cubeAt(const CubBitSet<dim>& set, std::uint64_t index) {
  Cube<dim> c{};
  for (int i = 0; i < dim; ++i) {
    c[i] = static_cast<int>(index % set.getPaddedBitWidth()[i]);
    index /= set.getPaddedBitWidth()[i];
  }
  return c;
}

template <int dim>
CubBitSet<dim> makeSet(const Cube<dim>& sizes, const Cubes<dim>& cubes) {
  CubBitSet<dim> set(sizes.data(), true);
  for (const auto& c : cubes) set.setBit(bitIndex(set, c));
  return set;
}

// Scans every bit of the set, so a stray bit in the row padding comes out as an extra cube and
// fails the comparison.
template <int dim>
Cubes<dim> cubesOf(const CubBitSet<dim>& set) {
  Cubes<dim> cubes;
  for (std::uint64_t i = 0; i < set.sizeInBits(); ++i)
    if (set.getBit(i)) cubes.insert(cubeAt(set, i));
  return cubes;
}

template <int dim>
Cubes<dim> shifted(const Cubes<dim>& cubes, const Cube<dim>& by) {
  Cubes<dim> result;
  for (Cube<dim> c : cubes) {
    for (int i = 0; i < dim; ++i) c[i] += by[i];
    result.insert(c);
  }
  return result;
}

// Index bit k of the neighbour at offset (dx, dy, dz), axis 0 first.
std::array<int, 3> neighbourOffset(int k) {
  // Skips window position 13, the cube itself. Bit 16 becomes position 17, which is the offset
  // (1,1,0).
  const int w = k < 13 ? k : k + 1;
  return {w % 3 - 1, (w / 3) % 3 - 1, w / 9 - 1};
}

// The configuration of a cube's neighbours, read pixel by pixel from coordinates.
template <int dim>
std::uint32_t configByCoordinates(const CubBitSet<dim>& set, const Cube<dim>& c) {
  std::uint32_t config = 0;
  for (int k = 0; k < 26; ++k) {
    const auto d = neighbourOffset(k);
    if (dim == 2 && d[2] != 0) continue;
    Cube<dim> n = c;
    for (int i = 0; i < dim; ++i) n[i] += d[i];
    if (set.getBit(bitIndex(set, n))) config |= 1u << k;
  }
  return config;
}

// The shave as a plain walk over bit indices, testing every set bit in order.
template <int dim>
void referenceShave(CubBitSet<dim>& set, const CubBitSet<dim>& keep) {
  loadAcyclicConfigs();
  for (std::uint64_t i = 0; i < set.sizeInBits(); ++i) {
    if (!set.getBit(i) || keep.getBit(i)) continue;
    if (AcyclicConfigTable::bit(acyclicConfigBytes(), configByCoordinates(set, cubeAt(set, i)))) set.clearBit(i);
  }
}

// Random cubes whose neighbourhoods lie inside the box.
template <int dim>
Cubes<dim> randomInterior(const Cube<dim>& sizes, double density, std::mt19937& random) {
  Cubes<dim> cubes;
  std::bernoulli_distribution present(density);
  Cube<dim> c;
  // Recurses from the last axis down to axis 0 with c shared by all levels, and draws once per
  // cell when no axis is left.
  std::function<void(int)> fill = [&](int axis) {
    if (axis < 0) {
      if (present(random)) cubes.insert(c);
      return;
    }
    for (c[axis] = 1; c[axis] <= sizes[axis] - 2; ++c[axis]) fill(axis - 1);
  };
  fill(dim - 1);
  return cubes;
}

// Euler characteristic and number of components of the union of closed cubes, counted
// on the cells of the doubled grid.
template <int dim>
std::pair<int, int> eulerAndComponents(const Cubes<dim>& cubes) {
  std::set<Cube<dim>> cells;
  for (const auto& c : cubes) {
    for (int corner = 0; corner < (dim == 2 ? 9 : 27); ++corner) {
      Cube<dim> cell;
      // A cube at c has its centre at 2c + 1 in the doubled grid, and the base-3 digits of corner
      // step by -1, 0 or +1 from it. For c = 1 the coordinates are 2, 3 and 4. Cells shared by
      // adjacent cubes coincide and are stored once.
      for (int i = 0, rest = corner; i < dim; ++i, rest /= 3) cell[i] = 2 * c[i] + 1 + rest % 3 - 1;
      cells.insert(cell);
    }
  }
  int euler = 0;
  for (const auto& cell : cells) {
    int odd = 0;
    for (int x : cell) odd += x & 1;
    // The dimension of a cell is its number of odd coordinates; even dimensions count +1 and odd
    // ones -1.
    euler += odd % 2 == 0 ? 1 : -1;
  }
  const std::vector<Cube<dim>> list(cubes.begin(), cubes.end());
  std::vector<int> parent(list.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::function<int(int)> find = [&](int a) { return parent[a] == a ? a : parent[a] = find(parent[a]); };
  for (std::size_t a = 0; a < list.size(); ++a)
    for (std::size_t b = a + 1; b < list.size(); ++b) {
      bool touch = true;
      // Closed cubes meet, at least in a corner, exactly when no coordinate differs by more than
      // 1.
      for (int i = 0; i < dim; ++i) touch = touch && std::abs(list[a][i] - list[b][i]) <= 1;
      if (touch) parent[find(static_cast<int>(a))] = find(static_cast<int>(b));
    }
  int components = 0;
  // Each component has exactly one root, the element that is its own parent.
  for (std::size_t a = 0; a < list.size(); ++a) components += find(static_cast<int>(a)) == static_cast<int>(a);
  return {euler, components};
}

// ---- Collar ----

template <int dim>
struct CollarCase {
  Cube<dim> sizes;
  Cubes<dim> cubes;
  Cube<dim> paddedAfter;
  int wordsPerRowAfter;
};

// The collar adds one empty layer on each side, so every width grows by 2 and every cube moves by
// 1 along each axis. Comparing the whole set also shows lost or stray bits.
template <int dim>
void expectCollar(const CollarCase<dim>& c) {
  CubBitSet<dim> set = makeSet<dim>(c.sizes, c.cubes);
  set.addEmptyCollar();
  Cube<dim> one;
  one.fill(1);
  for (int i = 0; i < dim; ++i) {
    EXPECT_EQ(set.getActualWidth(i), c.sizes[i] + 2) << "axis " << i;
    EXPECT_EQ(set.getPaddedBitWidth()[i], c.paddedAfter[i]) << "axis " << i;
  }
  EXPECT_EQ(set.getWordWidth()[0], c.wordsPerRowAfter);
  EXPECT_EQ(cubesOf(set), shifted<dim>(c.cubes, one));
}

TEST(CubBitSetCollar, MovesEveryCubeIntoTheGrownBox2D) {
  // Only axis 0 is padded to whole words. Width 30 grows to 32 and still fits one word, 31 grows
  // to 33 and needs two, and 70 grows to 72, padded to 96.
  const CollarCase<2> cases[] = {
      {{10, 5}, {{0, 0}, {9, 4}, {5, 2}}, {32, 7}, 1},
      {{31, 4}, {{0, 0}, {30, 3}, {29, 1}}, {64, 6}, 2},
      {{32, 3}, {{31, 0}, {31, 2}, {0, 1}}, {64, 5}, 2},  // bit 31 moves into the next word
      {{30, 2}, {{29, 0}, {29, 1}}, {32, 4}, 1},
      {{70, 3}, {{31, 1}, {32, 1}, {63, 2}, {64, 0}, {69, 2}}, {96, 5}, 3},
      {{0, 3}, {}, {32, 5}, 1},
  };
  for (const auto& c : cases) expectCollar<2>(c);
}

TEST(CubBitSetCollar, MovesEveryCubeIntoTheGrownBox3D) {
  std::mt19937 random(7);
  Cubes<3> cubes;
  // Repeated random cubes merge in the set. The two cubes inserted after the loop make sure that
  // the far corner and the last bit of a word are covered.
  for (int i = 0; i < 60; ++i)
    cubes.insert({static_cast<int>(random() % 40), static_cast<int>(random() % 3), static_cast<int>(random() % 2)});
  cubes.insert({39, 2, 1});
  cubes.insert({31, 0, 0});
  expectCollar<3>({{40, 3, 2}, cubes, {64, 5, 4}, 2});
  expectCollar<3>({{1, 1, 1}, {{0, 0, 0}}, {32, 3, 3}, 1});
}

// ---- Configuration test ----

TEST(CubBitSetConfig, ReadsTheNeighbourhoodOfThisSetAsTheWalkDoes) {
  loadAcyclicConfigs();
  std::mt19937 random(11);
  // Widths 64 and 33 put cubes on both sides of word boundaries.
  const Cube<3> sizes{66, 5, 4};
  const CubBitSet<3> set = makeSet<3>(sizes, randomInterior<3>(sizes, 0.5, random));
  const CubBitSet<3> other = makeSet<3>(sizes, randomInterior<3>(sizes, 0.5, random));
  for (int z = 1; z <= 2; ++z)
    for (int y = 1; y <= 3; ++y)
      for (int x = 1; x <= 64; ++x) {
        const int coords[3] = {x, y, z};
        // The iterator belongs to the other set, whose cubes differ. It must supply only the
        // position, while the bits are read from the set the method is called on; a mix-up would
        // change the configuration.
        const typename CubBitSet<3>::PixelIt inOther(other, coords);
        std::uint32_t window = 0;
        int k = 0;
        // The neighbourhood is walked in window order, so the k-th step supplies window bit k. The
        // centre is included here and dropped by foldWindow.
        for (auto n = set.neighbBegin(inOther); n != set.neighbEnd(inOther); ++n, ++k)
          window |= static_cast<std::uint32_t>(n.getBit()) << k;
        const std::uint32_t config = AcyclicConfigTable::foldWindow(window);
        EXPECT_EQ(config, configByCoordinates<3>(set, {x, y, z}));
        EXPECT_EQ(set.isAcyclicConfig(inOther), AcyclicConfigTable::bit(acyclicConfigBytes(), config))
            << x << "," << y << "," << z;
      }
}

TEST(CubBitSetConfig, PlaneCubesUseTheMiddleLayer) {
  loadAcyclicConfigs();
  std::mt19937 random(12);
  const Cube<2> sizes{35, 6};
  const CubBitSet<2> set = makeSet<2>(sizes, randomInterior<2>(sizes, 0.5, random));
  for (int y = 1; y <= 4; ++y)
    for (int x = 1; x <= 33; ++x) {
      const int coords[2] = {x, y};
      const std::uint32_t config = configByCoordinates<2>(set, {x, y});
      // A plane cube has no neighbours above or below, so all other index bits must be zero.
      EXPECT_EQ(config & ~(0xFFu << 9), 0u);
      EXPECT_EQ(set.isAcyclicConfig(typename CubBitSet<2>::PixelIt(set, coords)),
                AcyclicConfigTable::bit(acyclicConfigBytes(), config))
          << x << "," << y;
    }
}

// The exit status 0 when the plane's shave and configuration test leave the 3-D table
// packed and the first 3-D shave unpacks it.
[[noreturn]] void shavePlaneThenSpace() {
  std::mt19937 random(13);
  const Cube<2> plane{40, 7};
  CubBitSet<2> flat = makeSet<2>(plane, randomInterior<2>(plane, 0.6, random));
  const int coords[2] = {3, 3};
  flat.isAcyclicConfig(typename CubBitSet<2>::PixelIt(flat, coords));
  // The copy with true has the same box but no cubes, so nothing is protected from removal.
  flat.shave(CubBitSet<2>(flat, true));
  // The table pointer is null until the table has been unpacked.
  const bool packedAfterPlane = acyclicConfigBytes() == nullptr;
  const Cube<3> space{8, 6, 5};
  CubBitSet<3> solid = makeSet<3>(space, randomInterior<3>(space, 0.6, random));
  solid.shave(CubBitSet<3>(solid, true));
  std::exit(packedAfterPlane && acyclicConfigBytes() != nullptr ? 0 : 2);
}

// Run in a fresh process, where nothing has unpacked the 3-D table yet.
TEST(CubBitSetConfig, OnlySpaceSetsUnpackTheTable) {
  // The child runs the program anew, so tables loaded by earlier tests are not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shavePlaneThenSpace(), ::testing::ExitedWithCode(0), "");
}

// ---- Shave ----

template <int dim>
struct ShaveCase {
  const char* what;
  Cubes<dim> cubes;
  Cubes<dim> keep;
  Cubes<dim> expected;
};

// Both bounds are inclusive, so block2(1, 3) has nine cubes.
Cubes<2> block2(int lo, int hi) {
  Cubes<2> cubes;
  for (int y = lo; y <= hi; ++y)
    for (int x = lo; x <= hi; ++x) cubes.insert({x, y});
  return cubes;
}

Cubes<3> block3(int lo, int hi) {
  Cubes<3> cubes;
  for (int z = lo; z <= hi; ++z)
    for (int y = lo; y <= hi; ++y)
      for (int x = lo; x <= hi; ++x) cubes.insert({x, y, z});
  return cubes;
}

template <int dim>
Cubes<dim> without(Cubes<dim> cubes, const Cube<dim>& c) {
  cubes.erase(c);
  return cubes;
}

// Each example runs where it is given and moved along axis 0 across a word boundary.
template <int dim>
void expectShave(const ShaveCase<dim>& c) {
  // A move of 29 takes the coordinates 1 to 3 to 30 to 32, across the boundary between bits 31 and
  // 32. The box grows by the same amount, so the cubes keep their empty margin.
  for (int move : {0, 29}) {
    Cube<dim> by{}, sizes;
    by[0] = move;
    sizes.fill(5);
    sizes[0] += move;
    CubBitSet<dim> set = makeSet<dim>(sizes, shifted<dim>(c.cubes, by));
    const CubBitSet<dim> keep = makeSet<dim>(sizes, shifted<dim>(c.keep, by));
    // The shave works in place and returns the set itself.
    EXPECT_EQ(&set.shave(keep), &set);
    EXPECT_EQ(cubesOf(set), shifted<dim>(c.expected, by)) << c.what << ", moved by " << move;
    EXPECT_EQ(cubesOf(keep), shifted<dim>(c.keep, by));
  }
}

TEST(CubBitSetShave, PlaneExamples) {
  const Cubes<2> row{{1, 2}, {2, 2}, {3, 2}};
  // In the row, (1,2) and then (2,2) go because each has a single neighbour when its turn comes,
  // while (3,2) is left with none and stays. If (1,2) is kept, (2,2) touches cubes on two opposite
  // sides and must stay, and (3,2) goes instead.
  const ShaveCase<2> cases[] = {
      {"row", row, {}, {{3, 2}}},
      {"row keeping its first cube", row, {{1, 2}}, {{1, 2}, {2, 2}}},
      {"block", block2(1, 3), {}, {{3, 3}}},
      {"block without centre", without<2>(block2(1, 3), {2, 2}), {}, {{1, 2}, {2, 1}, {2, 3}, {3, 2}}},
      {"single cube", {{2, 2}}, {}, {{2, 2}}},
      {"opposite corners", {{1, 1}, {3, 3}}, {}, {{1, 1}, {3, 3}}},
  };
  for (const auto& c : cases) expectShave<2>(c);
}

TEST(CubBitSetShave, SpaceExamples) {
  // A solid block shrinks to the last cube in walking order, here (2,2,2), unless another is kept.
  // The hollow block must still enclose its cavity, which leaves the six cubes facing the missing
  // centre.
  const ShaveCase<3> cases[] = {
      {"2x2x2 block", block3(1, 2), {}, {{2, 2, 2}}},
      {"3x3x3 block without centre",
       without<3>(block3(1, 3), {2, 2, 2}),
       {},
       {{1, 2, 2}, {2, 1, 2}, {2, 2, 1}, {2, 2, 3}, {2, 3, 2}, {3, 2, 2}}},
      {"2x2x2 block keeping a corner", block3(1, 2), {{1, 1, 1}}, {{1, 1, 1}}},
  };
  for (const auto& c : cases) expectShave<3>(c);
}

// The shave must agree with a plain walk and keep the homology of the set.
template <int dim>
void expectShaveOnRandomSets(const Cube<dim>& sizes, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (double density : {0.3, 0.5, 0.7, 0.9}) {
    const Cubes<dim> cubes = randomInterior<dim>(sizes, density, random);
    // Drawn independently of the set, so some cubes to keep may be absent from it. Those need not
    // appear afterwards, hence the count check below.
    const Cubes<dim> keepCubes = randomInterior<dim>(sizes, 0.1, random);
    CubBitSet<dim> set = makeSet<dim>(sizes, cubes);
    CubBitSet<dim> expected = set;
    const CubBitSet<dim> keep = makeSet<dim>(sizes, keepCubes);
    set.shave(keep);
    referenceShave(expected, keep);
    const Cubes<dim> after = cubesOf(set);
    EXPECT_EQ(after, cubesOf(expected)) << "density " << density;
    // The shave may only remove cubes, never add them.
    EXPECT_TRUE(std::includes(cubes.begin(), cubes.end(), after.begin(), after.end()));
    for (const auto& k : keepCubes) {
      if (cubes.count(k)) {
        EXPECT_TRUE(after.count(k));
      }
    }
    EXPECT_EQ(eulerAndComponents<dim>(after), eulerAndComponents<dim>(cubes)) << "density " << density;
  }
}

TEST(CubBitSetShave, RandomPlaneSetsAgreeWithPlainWalkAndKeepHomology) {
  // Width 70 spreads the cubes over three words of a row. Width 33 keeps them within the first
  // word, but the last one at 31 has neighbours in the second.
  expectShaveOnRandomSets<2>({70, 14}, 1);
  expectShaveOnRandomSets<2>({33, 20}, 2);
}

TEST(CubBitSetShave, RandomSpaceSetsAgreeWithPlainWalkAndKeepHomology) {
  // With width 34 the cubes reach bit 32, the first of the second word; with width 12 a row fits
  // in one word.
  expectShaveOnRandomSets<3>({34, 7, 6}, 3);
  expectShaveOnRandomSets<3>({12, 9, 8}, 4);
}

TEST(CubBitSetShave, EmptySetStaysEmpty) {
  CubBitSet<3> set = makeSet<3>({6, 6, 6}, {});
  // The set is its own keep set here, so both parameters refer to one object.
  set.shave(set);
  EXPECT_TRUE(set.isEmpty());
}

}  // namespace
