#ifndef VORREL_HOMOLOGY_SPARSE_COLUMN_MATRIX_H
#define VORREL_HOMOLOGY_SPARSE_COLUMN_MATRIX_H

// A matrix stored by columns: per column its non-zero entries in increasing row order,
// all columns in one flat array. Its memory follows the columns and the non-zero
// entries, not rows x columns. Rows and columns are numbered from 0.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "homology/entry_range.h"

template <typename Scalar>
class SparseColumnMatrix {
 public:
  struct Entry {
    int row;
    Scalar value;
    friend bool operator==(const Entry& a, const Entry& b) { return a.row == b.row && a.value == b.value; }
  };

  // The non-zero entries of one column, in increasing row order.
  using Column = EntryRange<Entry>;

  SparseColumnMatrix() = default;
  // The rows x cols zero matrix; with cols 0, a matrix to which columns are appended.
  SparseColumnMatrix(int rows, int cols) : m_rows(rows), m_columnEnds(static_cast<std::size_t>(cols), 0) {}

  int numberOfRows() const { return m_rows; }
  int numberOfColumns() const { return static_cast<int>(m_columnEnds.size()); }
  std::size_t numberOfEntries() const { return m_entries.size(); }
  // The bytes its columns and entries hold on the heap.
  std::size_t heapBytes() const {
    return m_columnEnds.capacity() * sizeof(std::size_t) + m_entries.capacity() * sizeof(Entry);
  }

  Column column(int c) const {
    const std::size_t index = static_cast<std::size_t>(c);
    const Entry* entries = m_entries.data();
    return Column(entries + (index == 0 ? 0 : m_columnEnds[index - 1]), entries + m_columnEnds[index]);
  }

  // The entry in row r of column c, 0 when none is stored.
  Scalar entry(int r, int c) const {
    const Column entries = column(c);
    const Entry* at = std::lower_bound(entries.begin(), entries.end(), r,
                                       [](const Entry& e, int row) { return e.row < row; });
    return at != entries.end() && at->row == r ? at->value : Scalar(0);
  }

  // Room for this many columns and entries in all, so that appending does not reallocate.
  void reserve(int columns, std::size_t entries) {
    m_columnEnds.reserve(static_cast<std::size_t>(columns));
    m_entries.reserve(entries);
  }

  // Appends a column holding the given entries: non-zero, in increasing row order, each
  // row below numberOfRows().
  void appendColumn(const Entry* first, const Entry* last) {
    m_entries.insert(m_entries.end(), first, last);
    m_columnEnds.push_back(m_entries.size());
  }
  void appendColumn(const std::vector<Entry>& entries) {
    appendColumn(entries.data(), entries.data() + entries.size());
  }

  // The transpose: column i holds the entries of row i.
  SparseColumnMatrix transposed() const {
    SparseColumnMatrix result(numberOfColumns(), 0);
    std::vector<std::size_t> next(static_cast<std::size_t>(m_rows) + 1, 0);
    for (const Entry& e : m_entries) ++next[static_cast<std::size_t>(e.row) + 1];
    for (std::size_t r = 1; r < next.size(); ++r) next[r] += next[r - 1];
    result.m_columnEnds.assign(next.begin() + 1, next.end());
    result.m_entries.resize(m_entries.size());
    for (int c = 0; c < numberOfColumns(); ++c)
      for (const Entry& e : column(c)) result.m_entries[next[static_cast<std::size_t>(e.row)]++] = Entry{c, e.value};
    return result;
  }

  friend bool operator==(const SparseColumnMatrix& a, const SparseColumnMatrix& b) {
    return a.m_rows == b.m_rows && a.m_columnEnds == b.m_columnEnds && a.m_entries == b.m_entries;
  }
  friend bool operator!=(const SparseColumnMatrix& a, const SparseColumnMatrix& b) { return !(a == b); }

 private:
  int m_rows = 0;
  std::vector<std::size_t> m_columnEnds;  // column c: entries [end of c-1, m_columnEnds[c])
  std::vector<Entry> m_entries;
};

#include "homology/sparse_column_matrix_text.h"

#endif
