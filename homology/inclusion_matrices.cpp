#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "algebra/scalar.h"
#include "homology/cell_set_homology.h"
#include "homology/smith_coordinates.h"
#include "homology/whole_box_inclusion.h"
#include "run/message_builder.h"
#include "run/parallel.h"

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

using Entry = InclusionMatrix::Entry;

void appendNonZero(std::vector<Entry>& column, int row, Scalar value) {
  const Scalar entry = matrixEntry(value);
  if (entry != Scalar(0)) column.push_back(Entry{row, entry});
}

// The row of a target generator that is a single cell, looked up by that cell.
template <typename Cell>
struct CellRow {
  Cell cell;
  int row;
  friend bool operator<(const CellRow& a, const CellRow& b) {
    return a.cell < b.cell || (a.cell == b.cell && a.row < b.row);
  }
};

// The column of one source generator's projection: solved in the Smith generators of the
// grade's group (rows 0 .. s-1; none without a group or rows there), then read off on the
// rows of single cells.
template <typename ChainType, typename Group, typename Cell>
std::vector<Entry> inclusionColumn(const ChainType& projected, const Group* group, int s,
                                   const std::vector<CellRow<Cell>>& rowOfCell) {
  namespace va = quorl::vectalg;
  std::vector<Entry> column;
  if (group != nullptr && s > 0) {
    // A projection that meets none of the group's cells has coordinates 0: the dense
    // vector and the products over the whole basis are made only for the others.
    const auto& basis = *group->chainGroup;
    va::Vector<Scalar> b;
    bool meetsBasis = false;
    for (const auto& term : projected) {
      const int m = basis.indexOf(term.first);
      if (m < 0 || m >= basis.rank) continue;
      if (!meetsBasis) b = va::Vector<Scalar>(basis.rank);
      meetsBasis = true;
      b[m] = term.second;
    }
    if (meetsBasis) {
      const va::Vector<Scalar> x = smithGeneratorCoordinates(*group, b);
      for (int r = 0; r < s && r < x.length(); ++r) appendNonZero(column, r, x[r]);
    }
  }
  const std::size_t smithEntries = column.size();
  for (const auto& term : projected) {
    auto at = std::lower_bound(rowOfCell.begin(), rowOfCell.end(), CellRow<Cell>{term.first, 0});
    for (; at != rowOfCell.end() && at->cell == term.first; ++at) appendNonZero(column, at->row, term.second);
  }
  std::sort(column.begin() + static_cast<std::ptrdiff_t>(smithEntries), column.end(),
            [](const Entry& x, const Entry& y) { return x.row < y.row; });
  return column;
}

}  // namespace

template <int dim>
CRef<std::vector<InclusionMatrix>> CrbIncHom(const CubCellSetHomology<dim>& source,
                                             const CubCellSetHomology<dim>& target) {
  if (target.wholeBox()) return wholeBoxInclusionMatrices(source, target);
  using Cell = PackedCell<dim>;
  using ChainType = Chain<Cell>;
  // The target's transport scratch goes when the matrices are done, or on an exception.
  struct ReleaseScratch {
    const CubCellSetHomology<dim>& homology;
    ~ReleaseScratch() { homology.releaseTransportScratch(); }
  } releaseScratch{target};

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

  std::vector<CellRow<Cell>> rowOfCell;
  for (int i = 0; i <= top; ++i) {
    const std::size_t li = static_cast<std::size_t>(i);
    const int rows = i < n ? static_cast<int>(target.m_reducedGenerators[li].size()) : 0;
    const int cols = li < source.m_generators.size() ? static_cast<int>(source.m_generators[li].size()) : 0;
    // Rows 0 .. s-1 are solved Smith coordinates, the others read one cell each.
    const int s = i <= t ? std::min(homology.groups[li].generators.numberOfColumns(), rows) : 0;
    const auto* group = i <= t ? &homology.groups[li] : nullptr;
    rowOfCell.clear();
    for (int r = s; r < rows; ++r)
      rowOfCell.push_back({target.m_reducedGenerators[li][static_cast<std::size_t>(r)].firstGenerator(), r});
    std::sort(rowOfCell.begin(), rowOfCell.end());

    // Without rows every column is empty: nothing to project.
    if (rows == 0) {
      matrices.emplace_back(0, cols);
      continue;
    }
    // The source generators are projected together, then each is solved alone; the
    // columns go in in order.
    std::vector<ChainType> projected = target.projectedChains(source.m_generators[li]);
    std::vector<std::vector<Entry>> columns(static_cast<std::size_t>(cols));
    parallelFor(columns.size(), [&](std::size_t c) {
      columns[c] = inclusionColumn(projected[c], group, s, rowOfCell);
      projected[c] = ChainType();
    });
    std::size_t entries = 0;
    for (const std::vector<Entry>& column : columns) entries += column.size();
    matrices.emplace_back(rows, 0);
    InclusionMatrix& matrix = matrices.back();
    matrix.reserve(cols, entries);
    for (const std::vector<Entry>& column : columns) matrix.appendColumn(column);
  }
  return result;
}

template CRef<std::vector<InclusionMatrix>> CrbIncHom<2>(const CubCellSetHomology<2>&,
                                                        const CubCellSetHomology<2>&);
template CRef<std::vector<InclusionMatrix>> CrbIncHom<3>(const CubCellSetHomology<3>&,
                                                        const CubCellSetHomology<3>&);
