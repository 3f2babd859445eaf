#include "persistence/composed_ranks.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "algebra/scalar.h"
#include "persistence/guarded_arithmetic.h"
#include "run/parallel.h"

namespace {

// sum + a * b, for integers computed exactly before the range test.
template <typename S>
S multiplyAdd(S sum, S a, S b) {
  if constexpr (std::is_same_v<S, int>) {
    return guardedEntry(sum + static_cast<long long>(a) * b);
  } else {
    return sum + a * b;
  }
}

// row += factor * other, erasing entries that become 0. The merge is built in `scratch`,
// which then takes the old row's storage.
void addMultipleOf(IndexChain& row, PersistenceScalar factor, const IndexChain& other, IndexChain& scratch) {
  if (factor == PersistenceScalar(0) || other.empty()) return;
  scratch.clear();
  auto a = row.begin();
  auto b = other.begin();
  while (a != row.end() && b != other.end()) {
    if (a->first < b->first) {
      scratch.append(a->first, a->second);
      ++a;
    } else if (b->first < a->first) {
      scratch.append(b->first, multiplyAdd(PersistenceScalar(0), factor, b->second));
      ++b;
    } else {
      scratch.append(a->first, multiplyAdd(a->second, factor, b->second));  // a zero sum is skipped
      ++a;
      ++b;
    }
  }
  for (; a != row.end(); ++a) scratch.append(a->first, a->second);
  for (; b != other.end(); ++b) scratch.append(b->first, multiplyAdd(PersistenceScalar(0), factor, b->second));
  std::swap(row, scratch);
}

// A sum of weighted rows, gathered in a dense array by column key: the work follows the
// terms, not the growing length of partial sums. Each key sums its terms in the order added.
class DenseSum {
 public:
  explicit DenseSum(int largestKey)
      : m_sums(static_cast<std::size_t>(largestKey) + 1, PersistenceScalar(0)),
        m_touched(static_cast<std::size_t>(largestKey) + 1, 0) {}

  void add(PersistenceScalar factor, const IndexChain& row) {
    for (const auto& entry : row) {
      const auto k = static_cast<std::size_t>(entry.first);
      m_sums[k] = multiplyAdd(m_sums[k], factor, entry.second);
      if (!m_touched[k]) {
        m_touched[k] = 1;
        m_keys.push_back(entry.first);
      }
    }
  }

  // Replaces `row` by the sum, leaving the sum empty.
  void moveInto(IndexChain& row) {
    std::sort(m_keys.begin(), m_keys.end());
    row.clear();
    for (const int key : m_keys) {
      const auto k = static_cast<std::size_t>(key);
      row.append(key, m_sums[k]);  // a zero sum is skipped
      m_sums[k] = PersistenceScalar(0);
      m_touched[k] = 0;
    }
    m_keys.clear();
  }

 private:
  std::vector<PersistenceScalar> m_sums;
  std::vector<char> m_touched;
  std::vector<int> m_keys;
};

// A matrix as one sparse chain per row, keyed by 1-based column number; one with no rows
// or no columns is the zero matrix.
class RowMatrix {
 public:
  RowMatrix(int columns, int rows) : m_rowChains(static_cast<std::size_t>(rows)), m_rows(rows), m_columns(columns) {}

  static RowMatrix identity(int n) {
    RowMatrix result(n, n);
    for (int i = 1; i <= n; ++i) result[i - 1].set(i, 1);
    return result;
  }

  // The map whose transpose is `dual`: row r is column r of the dual, keyed from 1.
  static RowMatrix ofDual(const PackedColumns& dual) {
    RowMatrix result(dual.rows, static_cast<int>(dual.columns()));
    for (int r = 0; r < result.rows(); ++r)
      for (const auto& entry : dual.column(static_cast<std::size_t>(r))) result[r].append(entry.first + 1, entry.second);
    return result;
  }

  int rows() const { return m_rows; }
  int columns() const { return m_columns; }
  bool isZeroSized() const { return m_rows == 0 || m_columns == 0; }
  IndexChain& operator[](int rowIndex) { return m_rowChains[static_cast<std::size_t>(rowIndex)]; }
  const IndexChain& operator[](int rowIndex) const { return m_rowChains[static_cast<std::size_t>(rowIndex)]; }

  // Row k becomes the old row order[k] (a permutation of all rows).
  void permuteRows(const std::vector<int>& order) {
    std::vector<IndexChain> permuted(m_rowChains.size());
    for (std::size_t k = 0; k < order.size(); ++k) std::swap(permuted[k], m_rowChains[static_cast<std::size_t>(order[k])]);
    std::swap(permuted, m_rowChains);
  }

  RowMatrix transposed() const {
    RowMatrix result(m_rows, m_columns);
    for (int i = 1; i <= m_rows; ++i)
      for (const auto& entry : m_rowChains[static_cast<std::size_t>(i - 1)]) {
        const auto column = static_cast<std::size_t>(entry.first);
        if (column > result.m_rowChains.size()) result.m_rowChains.resize(column);
        result.m_rowChains[column - 1].append(i, entry.second);  // rows visited in order
      }
    return result;
  }

  // this = this * right, row by row (row i of the result is the sum of the rows j of
  // right weighted by entry (i, j) of this); keys beyond the rows of right read as zero
  // rows. Row and column counts stay.
  void multiplyOnRightBy(const RowMatrix& right) {
    constexpr std::size_t chunkRows = 256;  // rows are independent: chunks run side by side
    int width = 0;
    for (const IndexChain& row : right.m_rowChains)
      if (!row.empty()) width = std::max(width, std::prev(row.end())->first);
    const auto rightRows = static_cast<int>(right.m_rowChains.size());
    parallelFor((m_rowChains.size() + chunkRows - 1) / chunkRows, [&](std::size_t chunk) {
      DenseSum sum(width);
      IndexChain product;
      const std::size_t end = std::min(m_rowChains.size(), (chunk + 1) * chunkRows);
      for (std::size_t i = chunk * chunkRows; i < end; ++i) {
        for (const auto& term : m_rowChains[i])
          if (term.first <= rightRows) sum.add(term.second, right.m_rowChains[static_cast<std::size_t>(term.first - 1)]);
        sum.moveInto(product);
        std::swap(m_rowChains[i], product);
      }
    });
  }

 private:
  std::vector<IndexChain> m_rowChains;
  int m_rows;
  int m_columns;
};

// Rows group[k], k >= 1, less f_k times row group[0], f_k their leading entry divided by
// that of row group[0] (truncated toward 0), kept in factors[k]. The rows change
// independently, so long groups are reduced side by side.
void reduceByFirstRow(RowMatrix& m, const std::vector<int>& group, std::vector<PersistenceScalar>& factors) {
  constexpr std::size_t parallelWork = std::size_t(1) << 15;  // entries merged
  const IndexChain& pivotRow = m[group.front()];
  const PersistenceScalar pivot = pivotRow.begin()->second;
  factors.assign(group.size(), PersistenceScalar(0));
  std::size_t work = 0;
  for (std::size_t k = 1; k < group.size(); ++k) {
    factors[k] = m[group[k]].begin()->second / pivot;
    work += m[group[k]].size() + pivotRow.size();
  }
  const auto reduce = [&](std::size_t k) {
    static thread_local IndexChain scratch;
    addMultipleOf(m[group[k + 1]], -factors[k + 1], pivotRow, scratch);
  };
  if (work >= parallelWork) {
    parallelFor(group.size() - 1, reduce);
  } else {
    for (std::size_t k = 0; k + 1 < group.size(); ++k) reduce(k);
  }
}

// Brings m to row echelon form by integer Euclid steps on each pivot column (mod 2 in Z2
// builds) and returns its pivot columns, rising. With `t`, applies to it the inverse-transpose
// of every row operation (and the final row order). Rows wait in a bucket of their leading
// column, so a column meets only the rows that start there; among the rows of smallest
// leading magnitude the shortest is the pivot, which keeps the fill-in of the others low.
std::vector<int> triangularize(RowMatrix& m, RowMatrix* t) {
  using quorl::vectalg::absoluteValue;
  const int rows = m.rows();
  std::vector<int> head(static_cast<std::size_t>(m.columns()) + 1, -1);
  std::vector<int> next(static_cast<std::size_t>(rows), -1);
  const auto enqueue = [&](int r) {
    const auto c = static_cast<std::size_t>(m[r].firstGenerator());
    next[static_cast<std::size_t>(r)] = head[c];
    head[c] = r;
  };
  for (int r = rows - 1; r >= 0; --r)
    if (!m[r].empty()) enqueue(r);
  std::vector<int> pivotColumns;
  std::vector<int> order;  // pivot rows by rising column
  std::vector<int> group, kept;
  std::vector<PersistenceScalar> factors;
  DenseSum tSum(t ? t->columns() : 0);
  IndexChain scratch;
  for (int c = 1; c < static_cast<int>(head.size()); ++c) {
    group.clear();
    for (int r = head[static_cast<std::size_t>(c)]; r >= 0; r = next[static_cast<std::size_t>(r)]) group.push_back(r);
    if (group.empty()) continue;
    while (group.size() > 1) {
      std::size_t best = 0;
      for (std::size_t k = 1; k < group.size(); ++k) {
        const PersistenceScalar v = absoluteValue(m[group[k]].begin()->second);
        const PersistenceScalar w = absoluteValue(m[group[best]].begin()->second);
        if (v < w || (v == w && m[group[k]].size() < m[group[best]].size())) best = k;
      }
      const int q = group[best];
      std::swap(group[best], group.front());
      reduceByFirstRow(m, group, factors);
      if (t) {
        // t[q] += f * t[r] for every row r reduced by f times row q.
        IndexChain& target = (*t)[q];
        if (group.size() == 2) {
          addMultipleOf(target, factors[1], (*t)[group[1]], scratch);
        } else {
          tSum.add(PersistenceScalar(1), target);
          for (std::size_t k = 1; k < group.size(); ++k) tSum.add(factors[k], (*t)[group[k]]);
          tSum.moveInto(target);
        }
      }
      kept.assign(1, q);
      for (std::size_t k = 1; k < group.size(); ++k) {
        const int r = group[k];
        if (m[r].empty()) continue;
        if (m[r].firstGenerator() == c)
          kept.push_back(r);
        else
          enqueue(r);
      }
      std::swap(group, kept);
    }
    pivotColumns.push_back(c);
    order.push_back(group.front());
  }
  // Pivot rows first, in column order, then the zero rows by their index.
  std::vector<char> isPivot(static_cast<std::size_t>(rows), 0);
  for (const int r : order) isPivot[static_cast<std::size_t>(r)] = 1;
  for (int r = 0; r < rows; ++r)
    if (!isPivot[static_cast<std::size_t>(r)]) order.push_back(r);
  m.permuteRows(order);
  if (t) t->permuteRows(order);
  return pivotColumns;
}

}  // namespace

std::vector<std::vector<int>> composedRanks(const std::vector<PackedColumns>& duals, const std::vector<int>& generators) {
  const int n = static_cast<int>(generators.size());
  // pivots[l]: pivot columns of level l's map, triangularized in the basis of level l that
  // the map before chose (none when it is zero-sized). Each basis change is the inverse of
  // the row operations at its level, so every composite of the triangularized maps is the
  // composite of the given ones. Only the current map and basis are held.
  std::vector<std::vector<int>> pivots(duals.size());
  RowMatrix t(0, 0);
  bool changedBasis = false;  // t holds the basis of the current level
  for (int l = 0; l + 1 < n; ++l) {
    const auto k = static_cast<std::size_t>(l);
    RowMatrix m = RowMatrix::ofDual(duals[k]);
    if (m.isZeroSized()) {
      changedBasis = false;
      continue;
    }
    if (changedBasis) m.multiplyOnRightBy(t.transposed());
    const bool last = l + 2 >= n;
    if (!last) t = RowMatrix::identity(m.rows());
    pivots[k] = triangularize(m, last ? nullptr : &t);
    changedBasis = !last;
  }

  // A composite of row echelon maps has its non-zero rows at the top: its rank from level i
  // to level j + 1 is the number of pivots of map j among its first p[i][j] columns.
  std::vector<std::vector<int>> p(static_cast<std::size_t>(n + 1), std::vector<int>(static_cast<std::size_t>(n + 1), 0));
  for (int i = 0; i < n; ++i) {
    const auto a = static_cast<std::size_t>(i);
    p[a][a] = generators[a];
    for (std::size_t j = a; j + 1 < static_cast<std::size_t>(n) && p[a][j] > 0; ++j)
      p[a][j + 1] = static_cast<int>(std::upper_bound(pivots[j].begin(), pivots[j].end(), p[a][j]) - pivots[j].begin());
  }
  return p;
}
