/*
 * Runs random edits on a vector with room for four elements in place and compares it with a
 * std::vector after each step. Two further tests cover operations that read the storage they are
 * changing: inserting a full vector's own last element at its front, and adding a chain to itself.
 */
#include "homology/inline_vector.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "homology/chain.h"
#include "homology/packed_cell.h"

namespace {

using Small = InlineVector<int, 4>;

std::vector<int> contents(const Small& v) { return std::vector<int>(v.begin(), v.end()); }

// Random inserts, erases, appends and copies across the in-place capacity, checked
// step by step against std::vector.
TEST(InlineVectorTest, FollowsAVectorAcrossTheInPlaceCapacity) {
  std::mt19937 random(7);
  // Three of the five op values add an element and one removes one, so a round starts in place and
  // tends to move past four elements for good.
  for (int round = 0; round < 200; ++round) {
    Small v;
    std::vector<int> expected;
    for (int step = 0; step < 40; ++step) {
      const int op = static_cast<int>(random() % 5);
      const int value = static_cast<int>(random() % 1000);
      if (op <= 1) {
        const std::size_t at = random() % (expected.size() + 1);
        v.insert(v.begin() + at, value);
        expected.insert(expected.begin() + static_cast<long>(at), value);
      } else if (op == 2 && !expected.empty()) {
        const std::size_t at = random() % expected.size();
        v.erase(v.begin() + at);
        expected.erase(expected.begin() + static_cast<long>(at));
      } else if (op == 3) {
        v.push_back(value);
        expected.push_back(value);
      } else {
        // Op 4 lands here, and so does op 2 on an empty vector. The contents pass through copy and
        // move construction, then copy and move assignment, and v must come back unchanged.
        Small copy(v);
        Small moved(std::move(copy));
        v = moved;
        Small assigned;
        assigned = std::move(moved);
        EXPECT_EQ(contents(assigned), expected);
        EXPECT_TRUE(moved.empty());
      }
      ASSERT_EQ(contents(v), expected) << "round " << round << " step " << step;
    }
    v.clear();
    EXPECT_TRUE(v.empty());
  }
}

TEST(InlineVectorTest, InsertsACopyOfItsOwnElementWhileGrowing) {
  Small v;
  for (int i = 1; i <= 4; ++i) v.push_back(i);
  v.insert(v.begin(), v.back());  // the element lives in the storage that moves
  EXPECT_EQ(contents(v), (std::vector<int>{4, 1, 2, 3, 4}));
}

// A chain summed with itself reads its own terms while it is rewritten.
TEST(InlineVectorTest, ChainSumWithItselfPastTheInPlaceCapacity) {
  using ChainType = Chain<PackedCell<2>, int>;
  ChainType chain;
  for (std::uint32_t c = 1; c <= 6; ++c) chain.set(PackedCell<2>(c), static_cast<int>(c));
  // Each coefficient c becomes c + 2c = 3c, provided the old terms are read before they are
  // overwritten.
  chain.addMultiple(chain, 2);
  ASSERT_EQ(chain.size(), 6u);
  for (std::uint32_t c = 1; c <= 6; ++c) EXPECT_EQ(chain.coefficient(PackedCell<2>(c)), 3 * static_cast<int>(c));
  chain.addMultiple(chain, -1);
  EXPECT_TRUE(chain.empty());
}

}  // namespace
