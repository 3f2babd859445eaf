#include "persistence/sparse_matrix.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "persistence/guarded_arithmetic.h"

void addMultipleOf(IndexChain& row, PersistenceScalar factor, const IndexChain& other,
                   IndexChain& scratch) {
  if (factor == PersistenceScalar(0) || other.empty()) return;
  scratch.clear();
  auto a = row.begin();
  auto b = other.begin();
  while (a != row.end() && b != other.end()) {
    if (a->first < b->first) {
      scratch.append(a->first, a->second);
      ++a;
    } else if (b->first < a->first) {
      scratch.append(b->first, multiplyAdd(0, factor, b->second));
      ++b;
    } else {
      scratch.append(a->first, multiplyAdd(a->second, factor, b->second));  // a zero sum is skipped
      ++a;
      ++b;
    }
  }
  for (; a != row.end(); ++a) scratch.append(a->first, a->second);
  for (; b != other.end(); ++b) scratch.append(b->first, multiplyAdd(0, factor, b->second));
  std::swap(row, scratch);
}

SparseMatrix::SparseMatrix(int columns, int rows)
    : m_rowChains(static_cast<std::size_t>(rows)), m_rows(rows), m_columns(columns) {}

void SparseMatrix::setIdentity() {
  for (int i = 1; i <= m_rows; ++i) m_rowChains[static_cast<std::size_t>(i - 1)].set(i, 1);
}

PersistenceScalar SparseMatrix::entry(int row, int column) const {
  return m_rowChains[static_cast<std::size_t>(row - 1)].coefficient(column);
}

void SparseMatrix::makeZero() {
  for (IndexChain& row : m_rowChains) row.clear();
  m_columns = 0;
}

SparseMatrix SparseMatrix::transposed() const {
  SparseMatrix result(m_rows, m_columns);
  for (int i = 1; i <= m_rows; ++i)
    for (const auto& entry : m_rowChains[static_cast<std::size_t>(i - 1)]) {
      const auto column = static_cast<std::size_t>(entry.first);
      if (column > result.m_rowChains.size()) result.m_rowChains.resize(column);
      result.m_rowChains[column - 1].append(i, entry.second);  // rows visited in order
    }
  return result;
}

void SparseMatrix::multiplyOnRightBy(const SparseMatrix& right) {
  // Dense accumulator with a list of touched keys: the cost of a row follows its terms.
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
