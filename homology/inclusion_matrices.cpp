#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "algebra/scalar.h"
#include "homology/cell_set_homology.h"
#include "homology/smith_coordinates.h"
#include "run/message_builder.h"

namespace {

using Scalar = Coefficients::Scalar;

// Entries of true Z2 matrices where the arithmetic is integer.
Scalar matrixEntry(Scalar v) {
  if constexpr (Coefficients::z2Matrices && std::is_same_v<Scalar, int>) {
    return quorl::vectalg::reduceModulo(v, 2);
  } else {
    return v;
  }
}

}  // namespace

template <int dim>
CRef<std::vector<InclusionMatrix>> CrbIncHom(const CubCellSetHomology<dim>& source,
                                             const CubCellSetHomology<dim>& target) {
  using Cell = PackedCell<dim>;
  using ChainType = Chain<Cell>;
  namespace va = quorl::vectalg;

  // The codes hold every cell when the largest coordinate fits in one field.
  const CubCellSet<dim>& full = target.m_fullSet();
  for (int u = 0; u < dim; ++u) {
    if (full.axisSize(u) - 1 > Cell::maxCoordinate) {
      std::string message = "CrbIncHom: CubCellSet exceeds the maximum allowed size ";
      message << Cell::maxCoordinate << " in direction " << u;
      throw message;
    }
  }

  const auto& homology = target.m_homology();
  const int t = homology.topDim;
  const int n = static_cast<int>(target.m_reducedGenerators.size());
  const int top = std::max(t, n - 1);
  CRef<std::vector<InclusionMatrix>> result(new std::vector<InclusionMatrix>);
  std::vector<InclusionMatrix>& matrices = result();

  for (int i = 0; i <= top; ++i) {
    const std::size_t li = static_cast<std::size_t>(i);
    const int rows = i < n ? static_cast<int>(target.m_reducedGenerators[li].size()) : 0;
    const int cols = li < source.m_generators.size() ? static_cast<int>(source.m_generators[li].size()) : 0;
    if (static_cast<std::int64_t>(rows) * cols > std::numeric_limits<int>::max()) {
      std::string message = "CrbIncHom: the matrix of grade ";
      message << i << " with " << rows << " x " << cols << " entries is too large";
      throw std::runtime_error(message);
    }
    matrices.emplace_back(rows, cols);
    InclusionMatrix& matrix = matrices.back();
    for (int c = 0; c < cols; ++c) {
      ChainType projected = source.m_generators[li][static_cast<std::size_t>(c)];
      target.projectChain(projected);
      int s = 0;
      if (i <= t) {
        const auto& group = homology.groups[li];
        const auto& basis = *group.chainGroup;
        va::Vector<Scalar> b(basis.rank);
        for (int m = 0; m < basis.rank; ++m) b[m] = projected.coefficient(basis.cells[static_cast<std::size_t>(m)]);
        const va::Vector<Scalar> x = smithGeneratorCoordinates(group, b);
        s = std::min(group.generators.numberOfColumns(), rows);
        for (int r = 0; r < s && r < x.length(); ++r) matrix(r + 1, c + 1) = matrixEntry(x[r]);
      }
      if (i < n) {
        for (int r = s; r < rows; ++r) {
          const ChainType& row = target.m_reducedGenerators[li][static_cast<std::size_t>(r)];
          matrix(r + 1, c + 1) = matrixEntry(projected.coefficient(row.firstGenerator()));
        }
      }
    }
  }
  return result;
}

template CRef<std::vector<InclusionMatrix>> CrbIncHom<2>(const CubCellSetHomology<2>&,
                                                        const CubCellSetHomology<2>&);
template CRef<std::vector<InclusionMatrix>> CrbIncHom<3>(const CubCellSetHomology<3>&,
                                                        const CubCellSetHomology<3>&);
