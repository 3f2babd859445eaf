#ifndef VORREL_ALGEBRA_VECTOR_H
#define VORREL_ALGEBRA_VECTOR_H

#include <algorithm>
#include <vector>

namespace quorl {
namespace vectalg {

// Non-owning view of one matrix row: its first entry and its length.
template <typename Entry>
struct MatrixRow {
  Entry* first;
  int length;
  Entry& operator[](int k) const { return first[k]; }  // 0-based
};

// Non-owning view of one matrix column: first entry, stride (the column count), length.
template <typename Entry>
struct MatrixColumn {
  Entry* first;
  int stride;
  int length;
  Entry& operator[](int k) const { return first[static_cast<long>(k) * stride]; }  // 0-based
};

// A run-time sized array of scalars.
template <typename Scalar>
class Vector {
 public:
  using ScalarType = Scalar;

  Vector() = default;
  explicit Vector(int length) : m_entries(static_cast<std::size_t>(length)) {}
  template <typename Entry>
  explicit Vector(const MatrixRow<Entry>& row) : m_entries(row.first, row.first + row.length) {}

  int length() const { return static_cast<int>(m_entries.size()); }

  Scalar& operator[](int k) { return m_entries[static_cast<std::size_t>(k)]; }  // 0-based
  const Scalar& operator[](int k) const { return m_entries[static_cast<std::size_t>(k)]; }
  Scalar& operator()(int i) { return m_entries[static_cast<std::size_t>(i - 1)]; }  // 1-based
  const Scalar& operator()(int i) const { return m_entries[static_cast<std::size_t>(i - 1)]; }

  Scalar* data() { return m_entries.data(); }
  const Scalar* data() const { return m_entries.data(); }

  // Every entry 0.
  void clear() { std::fill(m_entries.begin(), m_entries.end(), Scalar(0)); }

  // n entries, all 0.
  void resize(int n) { m_entries.assign(static_cast<std::size_t>(n), Scalar(0)); }

  // Copies as many entries as the row is long into the row.
  void copyInto(const MatrixRow<Scalar>& row) const {
    for (int k = 0; k < row.length; ++k) row.first[k] = m_entries[static_cast<std::size_t>(k)];
  }

  friend bool operator==(const Vector& a, const Vector& b) { return a.m_entries == b.m_entries; }
  friend bool operator!=(const Vector& a, const Vector& b) { return !(a == b); }

 private:
  std::vector<Scalar> m_entries;
};

}  // namespace vectalg
}  // namespace quorl

#endif
