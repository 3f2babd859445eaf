#ifndef VORREL_HOMOLOGY_SPARSE_ACCUMULATOR_H
#define VORREL_HOMOLOGY_SPARSE_ACCUMULATOR_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A sum of terms over an index range: the value of each index and the list of indices
// touched, each with its key, so that a sum costs the terms added and the result is sorted
// once. The keys must ascend with the indices. Every value outside the touched list is 0.
//
// Up to `denseLimit` indices the values are one array over the whole range; a larger range
// keeps only the touched indices, in an open-addressing table, so that a sum held by each
// of several threads costs memory by its terms rather than by the range (a 16000^2 level
// has about 10^9 cells). Both forms give the same sums in the same order.
template <typename Key, typename S>
class SparseAccumulator {
 public:
  static constexpr std::size_t defaultDenseLimit = std::size_t{1} << 24;

  explicit SparseAccumulator(std::size_t denseLimit = defaultDenseLimit) : m_denseLimit(denseLimit) {}

  // Makes indices below n usable; clears the sum.
  void reset(std::size_t n) {
    clear();
    m_dense = n <= m_denseLimit;
    if (m_dense && m_values.size() < n) m_values.resize(n, S(0));
  }

  S operator[](std::uint32_t index) const {
    if (m_dense) return m_values[index];
    const Slot* slot = find(index);
    return slot != nullptr ? slot->value : S(0);
  }

  void add(std::uint32_t index, Key key, S value) {
    if (value == S(0)) return;
    S& x = valueOf(index);
    if (x == S(0)) m_touched.push_back({index, key});
    x += value;
  }
  void set(std::uint32_t index, Key key, S value) {
    if (!m_dense && value == S(0) && find(index) == nullptr) return;
    S& x = valueOf(index);
    if (x == S(0) && value != S(0)) m_touched.push_back({index, key});
    x = value;
  }

  // Calls emit(key, value) for every non-zero value in ascending index order; clears.
  template <typename Emit>
  void drain(Emit&& emit) {
    std::sort(m_touched.begin(), m_touched.end(),
              [](const Touched& x, const Touched& y) { return x.index < y.index; });
    for (const Touched& t : m_touched) {
      S& x = valueOf(t.index);
      if (x == S(0)) continue;  // cancelled, or a repeat already emitted
      emit(t.key, x);
      x = S(0);
    }
    clear();
  }

  // Sets every value back to 0.
  void clear() {
    if (m_dense) {
      for (const Touched& t : m_touched) m_values[t.index] = S(0);
    } else {
      for (std::size_t at : m_used) m_table[at] = Slot{};
      m_used.clear();
    }
    m_touched.clear();
  }

 private:
  struct Touched {
    std::uint32_t index;
    Key key;
  };
  static constexpr std::uint32_t emptySlot = ~std::uint32_t{0};
  struct Slot {
    std::uint32_t index = emptySlot;
    S value = S(0);
  };

  std::size_t home(std::uint32_t index) const {
    return static_cast<std::size_t>((std::uint64_t{index} * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  const Slot* find(std::uint32_t index) const {
    if (m_table.empty()) return nullptr;
    const std::size_t mask = m_table.size() - 1;
    for (std::size_t at = home(index);; at = (at + 1) & mask) {
      if (m_table[at].index == index) return &m_table[at];
      if (m_table[at].index == emptySlot) return nullptr;
    }
  }
  S& valueOf(std::uint32_t index) {
    if (m_dense) return m_values[index];
    if (const Slot* slot = find(index)) return const_cast<Slot*>(slot)->value;
    if (2 * (m_used.size() + 1) > m_table.size()) grow();
    const std::size_t mask = m_table.size() - 1;
    std::size_t at = home(index);
    while (m_table[at].index != emptySlot) at = (at + 1) & mask;
    m_table[at].index = index;
    m_used.push_back(at);
    return m_table[at].value;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(m_table);
    std::vector<std::size_t> used;
    used.swap(m_used);
    const std::size_t size = old.empty() ? 1024 : 2 * old.size();
    m_table.assign(size, Slot{});
    m_shift = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --m_shift;
    m_used.reserve(used.size());
    const std::size_t mask = size - 1;
    for (std::size_t from : used) {
      std::size_t at = home(old[from].index);
      while (m_table[at].index != emptySlot) at = (at + 1) & mask;
      m_table[at] = old[from];
      m_used.push_back(at);
    }
  }

  std::size_t m_denseLimit;
  bool m_dense = true;
  std::vector<S> m_values;  // dense form
  std::vector<Slot> m_table;  // table form: a power of two, at most half full
  std::vector<std::size_t> m_used;  // its occupied slots
  int m_shift = 64;
  std::vector<Touched> m_touched;
};

#endif
