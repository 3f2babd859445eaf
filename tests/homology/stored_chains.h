/*
 * Reads chains out of a ChainStore by index into a vector; the overload for several stores applies
 * the single-store one to each.
 */
#ifndef VORREL_TESTS_HOMOLOGY_STORED_CHAINS_H
#define VORREL_TESTS_HOMOLOGY_STORED_CHAINS_H

// Stored chains decoded, for comparisons that print chains when they fail.

#include <cstddef>
#include <vector>

#include "homology/chain_store.h"

template <typename Cell, typename S>
std::vector<Chain<Cell, S>> chainsOf(const ChainStore<Cell, S>& store) {
  std::vector<Chain<Cell, S>> chains;
  // Index order is kept, so chains[c] is store.chain(c).
  for (std::size_t c = 0; c < store.size(); ++c) chains.push_back(store.chain(c));
  return chains;
}

template <typename Cell, typename S>
std::vector<std::vector<Chain<Cell, S>>> chainsOf(const std::vector<ChainStore<Cell, S>>& stores) {
  std::vector<std::vector<Chain<Cell, S>>> chains;
  // An empty store still adds an empty vector, so chains[k] always belongs to stores[k].
  for (const ChainStore<Cell, S>& store : stores) chains.push_back(chainsOf(store));
  return chains;
}

#endif
