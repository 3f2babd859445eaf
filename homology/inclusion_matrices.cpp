#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra/scalar.h"
#include "homology/cell_set_homology.h"
#include "homology/chain.h"
#include "homology/chain_store.h"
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

// The row of a target generator that is a single cell, looked up by that cell.
template <typename Cell>
struct CellRow {
  Cell cell;
  int row;
  // Ties on the cell are broken by the row, so a probe with row 0 sorts no later than any entry of
  // that cell.
  friend bool operator<(const CellRow& a, const CellRow& b) {
    return a.cell < b.cell || (a.cell == b.cell && a.row < b.row);
  }
};

// The rows of single cells, sorted by cell, found by cell through a table of open
// addressing at most half full: the projections of a noisy level have tens of millions
// of terms, which a binary search over the rows made the larger part of the matrices step.
template <typename Cell>
class CellRows {
 public:
  explicit CellRows(std::vector<CellRow<Cell>> rows) : m_rows(std::move(rows)) {
    std::sort(m_rows.begin(), m_rows.end());
    std::size_t size = 16;
    while (size < 2 * m_rows.size()) size *= 2;
    m_shift = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --m_shift;
    m_slots.assign(size, kEmpty);
    const std::size_t mask = size - 1;
    for (std::size_t k = 0; k < m_rows.size(); ++k) {
      if (k > 0 && m_rows[k - 1].cell == m_rows[k].cell) continue;
      std::size_t at = home(m_rows[k].cell);
      while (m_slots[at] != kEmpty) at = (at + 1) & mask;
      m_slots[at] = static_cast<std::uint32_t>(k);
    }
  }

  // Calls f(row) for each row of the cell, in ascending order.
  template <typename F>
  void forEachRow(Cell cell, F&& f) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = home(cell);; at = (at + 1) & mask) {
      const std::uint32_t k = m_slots[at];
      if (k == kEmpty) return;
      if (m_rows[k].cell != cell) continue;
      for (std::size_t j = k; j < m_rows.size() && m_rows[j].cell == cell; ++j) f(m_rows[j].row);
      return;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  std::size_t home(Cell cell) const {
    return static_cast<std::size_t>((std::uint64_t{cell.code} * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  std::vector<CellRow<Cell>> m_rows;
  std::vector<std::uint32_t> m_slots;  // indices into m_rows of each cell's first row
  int m_shift = 64;
};

// Columns pack as chains with rows in the place of cell codes (packed_column_matrix.h).
using Column = Chain<RowCode, Scalar>;
using PackedColumns = PackedInclusionMatrix::Store;

// The entries of a column as they come: rows in order are appended, and the first out of
// order turns the column into a list sorted at the end.
class ColumnBuilder {
 public:
  explicit ColumnBuilder(std::size_t terms) { m_column.reserve(terms); }
  void appendNonZero(int row, Scalar value) {
    const Scalar entry = matrixEntry(value);
    if (entry == Scalar(0)) return;
    const RowCode code(static_cast<std::uint32_t>(row));
    if (m_unsorted.empty() && row > m_last) {
      m_column.append(code, entry);
      m_last = row;
      return;
    }
    if (m_unsorted.empty()) m_unsorted.assign(m_column.begin(), m_column.end());
    m_unsorted.emplace_back(code, entry);
  }
  // Rows are distinct: sorting leaves every entry.
  Column finish() { return m_unsorted.empty() ? std::move(m_column) : Column::fromUnsorted(std::move(m_unsorted)); }

 private:
  Column m_column;
  std::vector<typename Column::Entry> m_unsorted;
  int m_last = -1;
};

// The column of one source generator's projection: solved in the Smith generators of the
// grade's group (rows 0 .. s-1; none without a group or rows there), then read off on the
// rows of single cells. Rows follow the cells when the generators do: then nothing is
// sorted.
template <typename ChainType, typename Group, typename Cell>
Column inclusionColumn(const ChainType& projected, const Group* group, int s, const CellRows<Cell>& rowsOfCells) {
  namespace va = quorl::vectalg;
  ColumnBuilder column(projected.size());  // a row per term at most (but for repeated cells)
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
      for (int r = 0; r < s && r < x.length(); ++r) column.appendNonZero(r, x[r]);
    }
  }
  for (const auto& term : projected)
    rowsOfCells.forEachRow(term.first, [&](int row) { column.appendNonZero(row, term.second); });
  return column.finish();
}

}  // namespace

template <int dim>
std::vector<PackedInclusionMatrix> packedInclusionMatrices(const CubCellSetHomology<dim>& source,
                                                           const CubCellSetHomology<dim>& target) {
  std::vector<PackedInclusionMatrix> matrices;
  if (target.wholeBox()) {
    const CRef<std::vector<InclusionMatrix>> wide = wholeBoxInclusionMatrices(source, target);
    for (const InclusionMatrix& matrix : wide()) matrices.emplace_back(matrix);
    return matrices;
  }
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

  for (int i = 0; i <= top; ++i) {
    const std::size_t li = static_cast<std::size_t>(i);
    const int rows = i < n ? static_cast<int>(target.m_reducedGenerators[li].size()) : 0;
    const int cols = li < source.m_generators.size() ? static_cast<int>(source.m_generators[li].size()) : 0;
    // Rows 0 .. s-1 are solved Smith coordinates, the others read one cell each.
    const int s = i <= t ? std::min(homology.groups[li].generators.numberOfColumns(), rows) : 0;
    const auto* group = i <= t ? &homology.groups[li] : nullptr;
    std::vector<CellRow<Cell>> rowOfCell;
    for (int r = s; r < rows; ++r)
      rowOfCell.push_back({target.m_reducedGenerators[li][static_cast<std::size_t>(r)].firstGenerator(), r});
    const CellRows<Cell> rowsOfCells(std::move(rowOfCell));

    // Without rows every column is empty: nothing to project.
    if (rows == 0) {
      matrices.emplace_back(InclusionMatrix(0, cols));
      continue;
    }
    // The source generators are projected together, each solved alone as its projection
    // is done (the projections of a grade are never all held) and packed.
    typename PackedColumns::Builder packing(static_cast<std::size_t>(cols));
    target.projectChains(source.m_generators[li], [&](std::size_t c, ChainType& projected) {
      packing.pack(c, inclusionColumn(projected, group, s, rowsOfCells));
      projected = ChainType();
    });
    PackedColumns columns = packing.finish();
    std::size_t entries = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) entries += columns[c].size();
    matrices.emplace_back(rows, std::move(columns), entries);
  }
  return matrices;
}

template <int dim>
CRef<std::vector<InclusionMatrix>> CrbIncHom(const CubCellSetHomology<dim>& source,
                                             const CubCellSetHomology<dim>& target) {
  if (target.wholeBox()) return wholeBoxInclusionMatrices(source, target);
  CRef<std::vector<InclusionMatrix>> result(new std::vector<InclusionMatrix>);
  for (const PackedInclusionMatrix& matrix : packedInclusionMatrices(source, target))
    result().push_back(matrix.unpacked());
  return result;
}

template CRef<std::vector<InclusionMatrix>> CrbIncHom<2>(const CubCellSetHomology<2>&,
                                                        const CubCellSetHomology<2>&);
template CRef<std::vector<InclusionMatrix>> CrbIncHom<3>(const CubCellSetHomology<3>&,
                                                        const CubCellSetHomology<3>&);
template std::vector<PackedInclusionMatrix> packedInclusionMatrices<2>(const CubCellSetHomology<2>&,
                                                                      const CubCellSetHomology<2>&);
template std::vector<PackedInclusionMatrix> packedInclusionMatrices<3>(const CubCellSetHomology<3>&,
                                                                      const CubCellSetHomology<3>&);
