#include "homology/offset_lists.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::size_t, int>>;

// The lists of the entries, filled in blocks of perBlock entries (a block per task).
template <typename Offset>
OffsetLists<int, Offset> listsOf(const Entries& entries, std::size_t keys, std::size_t perBlock) {
  OffsetLists<int, Offset> lists(keys, "The test's values");
  lists.fill(
      (entries.size() + perBlock - 1) / perBlock,
      [&](std::size_t block, const auto& visit) {
        for (std::size_t i = block * perBlock; i < std::min(entries.size(), (block + 1) * perBlock); ++i)
          visit(entries[i].first, entries[i].second);
      },
      [](int x, int y) { return x < y; });
  return lists;
}

template <typename Offset>
std::vector<int> listOf(const OffsetLists<int, Offset>& lists, std::size_t key) {
  return std::vector<int>(lists.begin(key), lists.end(key));
}

// Values visited in order, block after block, come out in order per key, whether the
// blocks run on several threads (the places are taken as they come, then sorted) or in
// order on one (the restore index relies on both).
TEST(OffsetLists, EachKeyHoldsItsValuesInOrder) {
  std::mt19937 random(7);
  for (const int threads : {0, 1}) {
    std::optional<oneapi::tbb::global_control> limit;
    if (threads == 1) limit.emplace(oneapi::tbb::global_control::max_allowed_parallelism, 1);
    for (const std::size_t keys : {1u, 5u, 40000u}) {
      Entries entries;
      std::vector<std::vector<int>> expected(keys);
      for (int v = 0; v < 200000; ++v) {
        entries.emplace_back(random() % keys, v);
        expected[entries.back().first].push_back(v);
      }
      for (const std::size_t perBlock : {1u, 97u, 4096u}) {
        const auto lists = listsOf<std::uint32_t>(entries, keys, perBlock);
        for (std::size_t key = 0; key < keys; ++key)
          ASSERT_EQ(listOf(lists, key), expected[key]) << threads << " threads, " << keys << " keys, key " << key;
      }
    }
    const auto lists = listsOf<std::uint32_t>({{2, 3}, {0, 1}, {2, 5}, {2, 9}, {0, 4}}, 4, 2);
    EXPECT_EQ(listOf(lists, 0), (std::vector<int>{1, 4}));
    EXPECT_TRUE(listOf(lists, 1).empty());
    EXPECT_EQ(listOf(lists, 2), (std::vector<int>{3, 5, 9}));
    EXPECT_TRUE(listOf(lists, 3).empty());
    const auto none = listsOf<std::uint32_t>({}, 3, 8);
    for (std::size_t key = 0; key < 3; ++key) EXPECT_TRUE(listOf(none, key).empty());
  }
}

// Narrow offsets stand for 32-bit ones on a log too large for them: the total that does
// not fit fails loudly, also when one key alone holds it (its count wraps), rather than
// leaving wrapped offsets behind; on several threads and on one.
TEST(OffsetLists, ATotalBeyondTheOffsetsThrows) {
  for (const int threads : {0, 1}) {
    std::optional<oneapi::tbb::global_control> limit;
    if (threads == 1) limit.emplace(oneapi::tbb::global_control::max_allowed_parallelism, 1);
    Entries fits;
    for (int i = 0; i < 255; ++i) fits.emplace_back(1, i);
    EXPECT_EQ(listOf(listsOf<std::uint8_t>(fits, 3, 16), 1).size(), 255u);
    for (const std::size_t spread : {1u, 3u}) {
      Entries tooMany;
      for (int i = 0; i < 300; ++i) tooMany.emplace_back(static_cast<std::size_t>(i) % spread, i);
      try {
        listsOf<std::uint8_t>(tooMany, 3, 16);
        ADD_FAILURE() << "300 values fit 8-bit offsets on " << threads << " threads";
      } catch (const std::length_error& e) {
        EXPECT_EQ(std::string(e.what()), "The test's values: 300 entries exceed the 8-bit offsets of their index");
      }
    }
  }
}

}  // namespace
