/*
 * Builds one matrix per grade of the target, a column per source generator, whose one possible
 * entry is the sum of that generator's coefficients, put in row 0. No chain is reduced in the
 * target, so the result fits only a target where that sum is the whole coordinate.
 */
#include "homology/whole_box_inclusion.h"

#include <cstddef>
#include <type_traits>

#include "algebra/coefficient_arithmetic.h"
#include "algebra/scalar.h"

template <int dim>
CRef<std::vector<InclusionMatrix>> wholeBoxInclusionMatrices(const CubCellSetHomology<dim>& source,
                                                             const CubCellSetHomology<dim>& target) {
  using Scalar = Coefficients::Scalar;
  CRef<std::vector<InclusionMatrix>> result(new std::vector<InclusionMatrix>);
  std::vector<InclusionMatrix>& matrices = result();
  const std::size_t grades = target.m_reducedGenerators.size();
  // The target sets the number of grades: one the source lacks gets a matrix of no columns.
  for (std::size_t i = 0; i < grades; ++i) {
    const int rows = static_cast<int>(target.m_reducedGenerators[i].size());
    const std::size_t cols = i < source.m_generators.size() ? source.m_generators[i].size() : 0;
    matrices.emplace_back(rows, 0);
    InclusionMatrix& matrix = matrices.back();
    // A column stores at most one entry, so cols entries suffice.
    matrix.reserve(static_cast<int>(cols), rows > 0 ? cols : 0);
    std::vector<InclusionMatrix::Entry> column;
    for (std::size_t c = 0; c < cols; ++c) {
      column.clear();
      if (rows > 0) {
        Scalar sum(0);
        if constexpr (Coefficients::z2Matrices && std::is_same_v<Scalar, int>) {
          // Only the parity counts, which no sum can overflow.
          for (const auto& term : source.m_generators[i][c]) sum ^= term.second & 1;
        } else {
          for (const auto& term : source.m_generators[i][c]) sum = checkedSum(sum, term.second);
        }
        // Stored entries must be non-zero: integer coefficients 1 and -1 leave the column empty, 2
        // and 1 store 3.
        if (sum != Scalar(0)) column.push_back({0, sum});
      }
      // Appended even when empty, so that column c stays generator c.
      matrix.appendColumn(column);
    }
  }
  return result;
}

template CRef<std::vector<InclusionMatrix>> wholeBoxInclusionMatrices<2>(const CubCellSetHomology<2>&,
                                                                        const CubCellSetHomology<2>&);
template CRef<std::vector<InclusionMatrix>> wholeBoxInclusionMatrices<3>(const CubCellSetHomology<3>&,
                                                                        const CubCellSetHomology<3>&);
