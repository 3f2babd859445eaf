#include "homology/chain_column.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "homology/chain.h"
#include "homology/packed_cell.h"

namespace {

using Cell = PackedCell<2>;
using ChainType = Chain<Cell>;

// The chain of slot i: i + 1 terms, so that a chain with more than four holds a heap block.
ChainType chainOf(std::size_t i) {
  ChainType chain;
  for (std::size_t k = 0; k <= i % 7; ++k) chain.append(Cell(static_cast<std::uint32_t>(100 * i + k)), 1);
  return chain;
}

// Retaining keeps the chains chosen and empties the others, from a column of every slot and
// from a listed one, keeping few (the column becomes listed: the slots not kept have no chain
// to write) or many (the column keeps a chain per slot).
TEST(ChainColumn, RetainKeepsTheChainsChosenAndEmptiesTheOthers) {
  constexpr std::size_t n = 64;
  struct Case {
    const char* name;
    bool listed;
    std::size_t every;  // slots i with i % every == 0 are kept
    bool writableElsewhere;
  };
  const Case cases[] = {{"all, few kept", false, 16, false},
                        {"all, many kept", false, 2, true},
                        {"listed, few kept", true, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainColumn<ChainType> column;
    std::vector<std::uint32_t> listed;
    if (c.listed) {
      for (std::uint32_t i = 0; i < n; i += 2) listed.push_back(i);
      column.allocateFor(listed);
    } else {
      column.allocateAll(n);
    }
    for (std::size_t i = 0; i < n; ++i)
      if (column.find(i) != nullptr) column[i] = chainOf(i);
    column.retain(n, [&](std::size_t i, const ChainType& chain) {
      EXPECT_EQ(chain, chainOf(i)) << "slot " << i;
      return i % c.every == 0;
    });
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const bool kept = i % c.every == 0 && (!c.listed || i % 2 == 0);
      EXPECT_EQ(column.at(i), kept ? chainOf(i) : ChainType());
      if (kept || c.writableElsewhere)
        EXPECT_NE(column.find(i), nullptr);
      else
        EXPECT_THROW(column[i], std::logic_error);
    }
  }
}

}  // namespace
