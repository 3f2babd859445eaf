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

// The element lives in the storage that moves: the in-place values at the switch to the
// heap (whose bytes then hold the block's address), a freed block at a later growth.
TEST(InlineVectorTest, AddsACopyOfItsOwnElementWhileGrowing) {
  for (const std::size_t initial : {std::size_t{4}, std::size_t{6}}) {
    SCOPED_TRACE(initial);
    std::vector<int> expected;
    Small inserted, pushed;
    for (int i = 1; i <= static_cast<int>(initial); ++i) {
      inserted.push_back(i);
      pushed.push_back(i);
      expected.push_back(i);
    }
    inserted.insert(inserted.begin(), inserted.front());
    pushed.push_back(pushed.front());
    std::vector<int> withFirstAhead = expected;
    withFirstAhead.insert(withFirstAhead.begin(), 1);
    expected.push_back(1);
    EXPECT_EQ(contents(inserted), withFirstAhead);
    EXPECT_EQ(contents(pushed), expected);
  }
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
