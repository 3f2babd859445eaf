#ifndef VORREL_HOMOLOGY_PACKED_COLUMN_MATRIX_H
#define VORREL_HOMOLOGY_PACKED_COLUMN_MATRIX_H

// A matrix stored by columns, each packed as row_code.h packs a column of rows: rows near
// each other and small values take a few bits an entry, where a sparse column matrix takes
// eight bytes. The inclusion matrices of noisy levels hold hundreds of entries per column
// and are all held until the interval search; packed, they take that much less. Columns are
// decoded as they are read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "homology/chain.h"
#include "homology/chain_store.h"
#include "homology/sparse_column_matrix.h"
#include "run/parallel.h"

// A row in the place of a cell code.
struct RowCode {
  std::uint32_t code = 0;
  RowCode() = default;
  explicit RowCode(std::uint32_t c) : code(c) {}
  friend bool operator<(RowCode a, RowCode b) { return a.code < b.code; }
  friend bool operator==(RowCode a, RowCode b) { return a.code == b.code; }
};

template <typename Scalar>
class PackedColumnMatrix {
 public:
  using Column = Chain<RowCode, Scalar>;
  using Store = ChainStore<RowCode, Scalar>;
  // An entry as a column yields it: its row and its value.
  using Entry = typename SparseColumnMatrix<Scalar>::Entry;

  class ColumnEntries {
   public:
    class const_iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Entry;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = Entry;

      Entry operator*() const { return Entry{static_cast<int>(m_at->first.code), m_at->second}; }
      const_iterator& operator++() {
        ++m_at;
        return *this;
      }
      friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
      friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.m_at != b.m_at; }

     private:
      friend class ColumnEntries;
      explicit const_iterator(typename Store::const_iterator at) : m_at(at) {}
      typename Store::const_iterator m_at;
    };

    const_iterator begin() const { return const_iterator(m_entries.begin()); }
    const_iterator end() const { return const_iterator(m_entries.end()); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

   private:
    friend class PackedColumnMatrix;
    explicit ColumnEntries(typename Store::Entries entries) : m_entries(entries) {}
    typename Store::Entries m_entries;
  };

  PackedColumnMatrix() = default;
  // The columns in `columns`, every row below `rows`; `entries` is their number of entries.
  PackedColumnMatrix(int rows, Store columns, std::size_t entries)
      : m_rows(rows), m_columns(std::move(columns)), m_entries(entries) {}
  explicit PackedColumnMatrix(const SparseColumnMatrix<Scalar>& matrix)
      : m_rows(matrix.numberOfRows()), m_entries(matrix.numberOfEntries()) {
    typename Store::Builder builder(static_cast<std::size_t>(matrix.numberOfColumns()));
    Column column;
    for (int c = 0; c < matrix.numberOfColumns(); ++c) {
      column.clear();
      for (const auto& entry : matrix.column(c)) column.append(RowCode(static_cast<std::uint32_t>(entry.row)), entry.value);
      builder.pack(static_cast<std::size_t>(c), column);
    }
    m_columns = builder.finish();
  }

  int numberOfRows() const { return m_rows; }
  int numberOfColumns() const { return static_cast<int>(m_columns.size()); }
  std::size_t numberOfEntries() const { return m_entries; }
  std::size_t heapBytes() const { return m_columns.heapBytes(); }

  // The non-zero entries of column c, by rising row.
  ColumnEntries column(std::size_t c) const { return ColumnEntries(m_columns[c]); }

  // The sparse column matrix of the same entries. Batches of columns are decoded in
  // parallel and appended in order.
  SparseColumnMatrix<Scalar> unpacked() const {
    SparseColumnMatrix<Scalar> matrix(m_rows, 0);
    matrix.reserve(numberOfColumns(), m_entries);
    constexpr std::size_t batch = std::size_t{1} << 14;
    std::vector<std::vector<Entry>> decoded(std::min(batch, m_columns.size()));
    for (std::size_t first = 0; first < m_columns.size(); first += batch) {
      const std::size_t count = std::min(batch, m_columns.size() - first);
      parallelFor(count, [&](std::size_t k) {
        std::vector<Entry>& column = decoded[k];
        column.clear();
        column.reserve(m_columns[first + k].size());
        for (const auto& entry : m_columns[first + k])
          column.push_back(Entry{static_cast<int>(entry.first.code), entry.second});
      });
      for (std::size_t k = 0; k < count; ++k) matrix.appendColumn(decoded[k]);
    }
    return matrix;
  }

 private:
  int m_rows = 0;
  Store m_columns;
  std::size_t m_entries = 0;
};

#endif
