#ifndef VORREL_TESTS_HOMOLOGY_CHAIN_BUILDERS_H
#define VORREL_TESTS_HOMOLOGY_CHAIN_BUILDERS_H

// Short spellings of 2-D cells and chains for hand-written test cases.

#include <initializer_list>
#include <utility>

#include "algebra/coefficients.h"
#include "homology/chain.h"
#include "homology/packed_cell.h"

namespace chain_builders {

using Cell2 = PackedCell<2>;
using Chain2 = Chain<Cell2>;

// The cell at doubled coordinates (x, y).
inline Cell2 cell(int x, int y) {
  const int c[2] = {x, y};
  return Cell2::fromCoordinates(c);
}

inline Chain2 chainOf(std::initializer_list<std::pair<Cell2, int>> terms) {
  Chain2 chain;
  for (const auto& t : terms) chain.add(t.first, Coefficients::Scalar(t.second));
  return chain;
}

}  // namespace chain_builders

#endif
