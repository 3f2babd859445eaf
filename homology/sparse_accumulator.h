#ifndef VORREL_HOMOLOGY_SPARSE_ACCUMULATOR_H
#define VORREL_HOMOLOGY_SPARSE_ACCUMULATOR_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A sum of terms over a dense index range: one value per index and the list of indices
// touched, each with its key, so that a sum costs the terms added and the result is sorted
// once. The keys must ascend with the indices. Every value outside the touched list is 0.
template <typename Key, typename S>
class SparseAccumulator {
 public:
  // Makes indices below n usable; clears the sum.
  void reset(std::size_t n) {
    clear();
    if (m_values.size() < n) m_values.resize(n, S(0));
  }

  S operator[](std::uint32_t index) const { return m_values[index]; }

  void add(std::uint32_t index, Key key, S value) {
    if (value == S(0)) return;
    S& x = m_values[index];
    if (x == S(0)) m_touched.push_back({index, key});
    x += value;
  }
  void set(std::uint32_t index, Key key, S value) {
    S& x = m_values[index];
    if (x == S(0) && value != S(0)) m_touched.push_back({index, key});
    x = value;
  }

  // Calls emit(key, value) for every non-zero value in ascending index order; clears.
  template <typename Emit>
  void drain(Emit&& emit) {
    std::sort(m_touched.begin(), m_touched.end(),
              [](const Touched& x, const Touched& y) { return x.index < y.index; });
    for (const Touched& t : m_touched) {
      S& x = m_values[t.index];
      if (x == S(0)) continue;  // cancelled, or a repeat already emitted
      emit(t.key, x);
      x = S(0);
    }
    m_touched.clear();
  }

  // Sets every value back to 0.
  void clear() {
    for (const Touched& t : m_touched) m_values[t.index] = S(0);
    m_touched.clear();
  }

 private:
  struct Touched {
    std::uint32_t index;
    Key key;
  };
  std::vector<S> m_values;
  std::vector<Touched> m_touched;
};

#endif
