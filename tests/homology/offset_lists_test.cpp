#include "homology/offset_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

template <typename Offset>
OffsetLists<int, Offset> listsOf(const std::vector<std::pair<std::size_t, int>>& entries, std::size_t keys) {
  OffsetLists<int, Offset> lists(keys, "The test's values");
  for (const auto& entry : entries) lists.count(entry.first);
  lists.endCounting();
  for (const auto& entry : entries) lists.add(entry.first, entry.second);
  lists.endAdding();
  return lists;
}

template <typename Offset>
std::vector<int> listOf(const OffsetLists<int, Offset>& lists, std::size_t key) {
  return std::vector<int>(lists.begin(key), lists.end(key));
}

TEST(OffsetLists, EachKeyKeepsItsValuesInTheOrderAdded) {
  const auto lists = listsOf<std::uint32_t>({{2, 5}, {0, 1}, {2, 3}, {2, 9}, {0, 4}}, 4);
  EXPECT_EQ(listOf(lists, 0), (std::vector<int>{1, 4}));
  EXPECT_TRUE(listOf(lists, 1).empty());
  EXPECT_EQ(listOf(lists, 2), (std::vector<int>{5, 3, 9}));
  EXPECT_TRUE(listOf(lists, 3).empty());
}

// Narrow offsets stand for 32-bit ones on a log too large for them: the total that does
// not fit fails loudly, also when one key alone holds it (its count wraps), rather than
// leaving wrapped offsets behind.
TEST(OffsetLists, ATotalBeyondTheOffsetsThrows) {
  std::vector<std::pair<std::size_t, int>> fits(255, {1, 0});
  EXPECT_EQ(listOf(listsOf<std::uint8_t>(fits, 3), 1).size(), 255u);
  for (const std::size_t spread : {1u, 3u}) {
    std::vector<std::pair<std::size_t, int>> tooMany;
    for (int i = 0; i < 300; ++i) tooMany.emplace_back(static_cast<std::size_t>(i) % spread, i);
    try {
      listsOf<std::uint8_t>(tooMany, 3);
      ADD_FAILURE() << "300 values fit 8-bit offsets";
    } catch (const std::length_error& e) {
      EXPECT_EQ(std::string(e.what()), "The test's values: 300 entries exceed the 8-bit offsets of their index");
    }
  }
}

}  // namespace
