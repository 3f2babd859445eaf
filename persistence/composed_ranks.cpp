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

  // The map from `columns` generators given as column chains (0-based rows).
  static RowMatrix ofColumns(const ColumnMatrix& map, int columns, int rows) {
    RowMatrix result(columns, rows);
    for (std::size_t c = 0; c < map.size(); ++c)
      for (const auto& entry : map[c]) result[entry.first].append(static_cast<int>(c) + 1, entry.second);
    return result;
  }

  int rows() const { return m_rows; }
  int columns() const { return m_columns; }
  bool isZeroSized() const { return m_rows == 0 || m_columns == 0; }
  IndexChain& operator[](int rowIndex) { return m_rowChains[static_cast<std::size_t>(rowIndex)]; }
  const IndexChain& operator[](int rowIndex) const { return m_rowChains[static_cast<std::size_t>(rowIndex)]; }

  void makeZero() {
    for (IndexChain& row : m_rowChains) row.clear();
    m_columns = 0;
  }

  // Largest column number present in any row, 0 when none.
  int largestColumn() const {
    int largest = 0;
    for (const IndexChain& row : m_rowChains)
      if (!row.empty()) largest = std::max(largest, std::prev(row.end())->first);
    return largest;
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
    int width = 0;
    for (const IndexChain& row : right.m_rowChains)
      if (!row.empty()) width = std::max(width, std::prev(row.end())->first);
    std::vector<PersistenceScalar> sums(static_cast<std::size_t>(width) + 1, PersistenceScalar(0));
    std::vector<char> touched(static_cast<std::size_t>(width) + 1, 0);
    std::vector<int> keys;
    IndexChain product;
    const auto rightRows = static_cast<int>(right.m_rowChains.size());
    for (IndexChain& row : m_rowChains) {
      keys.clear();
      for (const auto& term : row) {
        if (term.first > rightRows) continue;
        for (const auto& entry : right.m_rowChains[static_cast<std::size_t>(term.first - 1)]) {
          const auto k = static_cast<std::size_t>(entry.first);
          sums[k] = multiplyAdd(sums[k], term.second, entry.second);
          if (!touched[k]) {
            touched[k] = 1;
            keys.push_back(entry.first);
          }
        }
      }
      std::sort(keys.begin(), keys.end());
      product.clear();
      for (int key : keys) {
        const auto k = static_cast<std::size_t>(key);
        product.append(key, sums[k]);  // a zero sum is skipped
        sums[k] = PersistenceScalar(0);
        touched[k] = 0;
      }
      std::swap(row, product);
    }
  }

 private:
  std::vector<IndexChain> m_rowChains;
  int m_rows;
  int m_columns;
};

// The entry of a row in column c, where the row has no entry left of c.
PersistenceScalar leadingEntryAt(const IndexChain& row, int c) {
  return !row.empty() && row.begin()->first == c ? row.begin()->second : PersistenceScalar(0);
}

// Brings m to row echelon form by integer Euclid steps on each pivot column (mod 2 in Z2
// builds), applying to t the inverse-transpose of every row operation. Rows below the
// pivot counter never hold entries left of the current column, so the scans read first
// entries only.
void triangularize(RowMatrix& m, RowMatrix& t) {
  using quorl::vectalg::absoluteValue;
  const int rows = m.rows();
  IndexChain scratch;
  int p = 0;
  while (p < rows) {
    int c = 0;
    for (int r = p + 1; r <= rows; ++r)
      if (!m[r - 1].empty() && (c == 0 || m[r - 1].begin()->first < c)) c = m[r - 1].begin()->first;
    if (c == 0) return;  // no non-zero entry below the pivot counter
    ++p;
    for (;;) {
      bool nonZeroBelow = false;
      for (int r = p + 1; r <= rows && !nonZeroBelow; ++r)
        nonZeroBelow = leadingEntryAt(m[r - 1], c) != PersistenceScalar(0);
      if (!nonZeroBelow) break;
      int q = 0;
      PersistenceScalar smallest(0);
      for (int r = p; r <= rows; ++r) {
        const PersistenceScalar v = absoluteValue(leadingEntryAt(m[r - 1], c));
        if (v != PersistenceScalar(0) && (q == 0 || v < smallest)) {
          q = r;
          smallest = v;
        }
      }
      if (q != p) {
        std::swap(m[p - 1], m[q - 1]);
        std::swap(t[p - 1], t[q - 1]);
      }
      const PersistenceScalar pivot = leadingEntryAt(m[p - 1], c);
      for (int r = p + 1; r <= rows; ++r) {
        const PersistenceScalar f = leadingEntryAt(m[r - 1], c) / pivot;  // truncates toward 0
        if (f == PersistenceScalar(0)) continue;
        addMultipleOf(m[r - 1], -f, m[p - 1], scratch);
        addMultipleOf(t[p - 1], f, t[r - 1], scratch);
      }
    }
  }
}

}  // namespace

ComposedRanks composedRanks(const std::vector<ColumnMatrix>& maps, const std::vector<int>& generators) {
  const int n = static_cast<int>(generators.size());
  std::vector<RowMatrix> r;
  r.reserve(maps.size());
  for (std::size_t k = 0; k < maps.size(); ++k)
    r.push_back(RowMatrix::ofColumns(maps[k], generators[k], generators[k + 1]));

  ComposedRanks result;
  result.ranks.assign(static_cast<std::size_t>(n + 1), std::vector<int>(static_cast<std::size_t>(n + 1), 0));
  result.failures.assign(static_cast<std::size_t>(n + 1), nullptr);
  RowMatrix t(0, 0);
  for (int l = 0; l + 1 < n; ++l) {
    RowMatrix& m = r[static_cast<std::size_t>(l)];
    if (l == 0 && !m.isZeroSized()) t = RowMatrix::identity(m.columns());
    if (m.isZeroSized()) {
      if (l < n - 2) t = RowMatrix::identity(r[static_cast<std::size_t>(l) + 1].columns());
      continue;
    }
    m.multiplyOnRightBy(t.transposed());
    t = RowMatrix::identity(m.rows());
    triangularize(m, t);
  }

  // p[i][j] = rank of the composed map from level i to level j; each start level alone.
  std::vector<RowMatrix> transposes;
  transposes.reserve(r.size());
  for (const RowMatrix& m : r) transposes.push_back(m.transposed());
  parallelFor(static_cast<std::size_t>(n + 1), [&](std::size_t start) {
    try {
      const int i = static_cast<int>(start);
      RowMatrix k = RowMatrix::identity(i < n ? generators[start] : 0);
      for (int j = i; j < n; ++j) {
        result.ranks[start][static_cast<std::size_t>(j)] = k.isZeroSized() ? 0 : k.largestColumn();
        if (k.isZeroSized()) continue;
        if (j + 1 < n && !r[static_cast<std::size_t>(j)].isZeroSized())
          k.multiplyOnRightBy(transposes[static_cast<std::size_t>(j)]);
        else
          k.makeZero();
      }
    } catch (...) {
      result.failures[start] = std::current_exception();
    }
  });
  return result;
}
