#include "homology/chunked_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "run/parallel.h"

namespace {

// Values written before the array grows keep their places and values, at and across the
// chunk boundaries, growing by one value, by less than a chunk and by several chunks at once;
// the values of one growth are written on several threads.
TEST(ChunkedArray, GrowingKeepsEveryValueInPlace) {
  using Array = ChunkedArray<std::uint32_t>;
  constexpr std::size_t chunk = Array::chunkSize;
  const std::size_t sizes[] = {1, chunk - 1, chunk, chunk + 1, chunk + 5000, 4 * chunk + 3};
  Array array;
  std::vector<const std::uint32_t*> places;
  std::size_t written = 0;
  for (const std::size_t size : sizes) {
    array.growTo(size);
    ASSERT_EQ(array.size(), size);
    const std::size_t from = written;
    parallelFor(size - from, [&](std::size_t k) { array[from + k] = static_cast<std::uint32_t>(3 * (from + k) + 1); });
    for (std::size_t k = from; k < size; k += 997) places.push_back(&array[k]);
    written = size;
  }
  array.growTo(2);  // never shrinks
  EXPECT_EQ(array.size(), written);
  for (std::size_t k = 0; k < written; ++k)
    if (array[k] != 3 * k + 1) FAIL() << "value " << k << " is " << array[k];
  std::size_t p = 0;
  written = 0;
  for (const std::size_t size : sizes) {
    for (std::size_t k = written; k < size; k += 997) EXPECT_EQ(places[p++], &array[k]) << "value " << k;
    written = size;
  }
}

}  // namespace
