#ifndef VORREL_TESTS_HOMOLOGY_CHAIN_CHECKS_H
#define VORREL_TESTS_HOMOLOGY_CHAIN_CHECKS_H

// Checks on cubical chains computed from the grid alone, in the variant's arithmetic.

#include <utility>
#include <vector>

#include "algebra/coefficients.h"
#include "homology/chain.h"
#include "homology/cub_cell_set.h"
#include "homology/packed_cell.h"

inline int mod2(int v) { return v & 1; }
inline int mod2(quorl::vectalg::Z2Scalar v) { return static_cast<int>(v.value()); }

// The grid boundary of a chain: per odd axis i, -w at the lower face and +w at the upper.
template <int dim, typename S>
Chain<PackedCell<dim>, S> gridBoundaryOf(const Chain<PackedCell<dim>, S>& chain) {
  std::vector<typename Chain<PackedCell<dim>, S>::Entry> terms;
  for (const auto& entry : chain) {
    int w = 1;
    for (int i = 0; i < dim; ++i) {
      if (!entry.first.isOdd(i)) continue;
      terms.emplace_back(entry.first.lower(i), S(-w) * entry.second);
      terms.emplace_back(entry.first.upper(i), S(w) * entry.second);
      w = -w;
    }
  }
  return Chain<PackedCell<dim>, S>::fromUnsorted(std::move(terms));
}

// A cycle over the integers, or mod 2 where the chains are Z2 chains.
template <int dim, typename S>
bool isCycle(const Chain<PackedCell<dim>, S>& chain) {
  const auto boundary = gridBoundaryOf(chain);
  if (!Coefficients::z2Log) return boundary.empty();
  for (const auto& entry : boundary)
    if (mod2(entry.second) != 0) return false;
  return true;
}

template <int dim, typename S>
bool liesIn(const Chain<PackedCell<dim>, S>& chain, const CubCellSet<dim>& set) {
  for (const auto& entry : chain)
    if (!set.contains(entry.first)) return false;
  return true;
}

#endif
