/*
 * Runs one set of checks on bit sets of each dimension from 2 to 14, as an instantiation of the
 * same template. A random set goes through a file, through a list of cubes and through a box copy,
 * and the results must agree with it or with each other.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "cubical/elementary_cube.h"
#include "cubical/eucl_bitset.h"
#include "tests/cubical/library_test_support.h"

namespace {

// In every dimension: a file round trip, the import of the set's own pixels as cubes,
// a part of the set against its pixels, and dilation followed by erosion giving a superset.
template <int dim>
void checkDimension() {
  SCOPED_TRACE(testing::Message() << "dimension " << dim);
  Coords<dim> sizes;
  sizes.fill(1);
  // A width of 35 needs two words per row. Axes from 5 on keep size 1, so the grid stops growing
  // at 64 * 3 * 2 * 2 * 2 positions.
  sizes[0] = 35;
  sizes[1] = 3;
  for (int i = 2; i < dim && i < 5; ++i) sizes[i] = 2;
  const Set<dim> set = randomSet<dim>(sizes, 0.3, dim);

  // The process id keeps test processes that run at the same time from sharing a file.
  const std::string path = testing::TempDir() + "library_all_dimensions_test." + std::to_string(getpid());
  set.writeToFile(path.c_str(), 17474);
  Set<dim> back;
  back.readFromFile(path.c_str());
  std::remove(path.c_str());
  EXPECT_EQ(wordsOf<dim>(back), wordsOf<dim>(set));
  EXPECT_EQ(back.getActualWidth(0), 35);

  RepSet<ElementaryCube> cubes;
  Coords<dim> lo;
  Coords<dim> hi;
  // The start values lie beyond any coordinate of the grid, so the first pixel replaces them.
  lo.fill(1 << 20);
  hi.fill(-(1 << 20));
  for (typename Set<dim>::SetBitCoordIt it(set); it < set.end(); ++it) {
    std::vector<int> corner(it.getCoordArray(), it.getCoordArray() + dim);
    for (int i = 0; i < dim; ++i) {
      lo[i] = std::min(lo[i], corner[i]);
      hi[i] = std::max(hi[i], corner[i]);
      // The shift must come after lo and hi are updated: they stay in the set's coordinates for
      // the part below, while the import drops the shift.
      corner[i] -= 7 * i;
    }
    cubes.elements.insert(ElementaryCube(corner));
  }
  const Set<dim> imported(cubes);
  const Set<dim> part(set, lo.data(), hi.data());
  EXPECT_EQ(wordsOf<dim>(imported), wordsOf<dim>(part));
  EXPECT_EQ(imported.cardinality(), set.cardinality());

  Set<dim> closed(set);
  closed.dilate().erode();
  EXPECT_TRUE(set <= closed);
}

TEST(LibraryAllDimensionsTest, EveryDimension) {
  checkDimension<2>();
  checkDimension<3>();
  checkDimension<4>();
  checkDimension<5>();
  checkDimension<6>();
  checkDimension<7>();
  checkDimension<8>();
  checkDimension<9>();
  checkDimension<10>();
  checkDimension<11>();
  checkDimension<12>();
  checkDimension<13>();
  checkDimension<14>();
}

}  // namespace
