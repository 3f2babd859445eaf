#ifndef VORREL_HOMOLOGY_OFFSET_LISTS_H
#define VORREL_HOMOLOGY_OFFSET_LISTS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// A list of values per key 0 .. keys-1, all in one array with an offset per key, built in
// two passes: count() every value, then add() them, each key's in the order wanted. The
// offsets are of type Offset (4 bytes per key where the total fits 32 bits): a total that
// does not fit throws when the counting ends, never wraps.
template <typename Value, typename Offset>
class OffsetLists {
 public:
  OffsetLists() = default;
  // what: names the values in the message of a total too large.
  OffsetLists(std::size_t keys, const char* what) : m_start(keys + 1, 0), m_what(what) {}

  void count(std::size_t key) {
    ++m_start[key + 1];
    ++m_total;
  }
  // Ends the counting (before the first add()).
  void endCounting() {
    if (m_total > std::numeric_limits<Offset>::max())
      throw std::length_error(std::string(m_what) + ": " + std::to_string(m_total) + " entries exceed the " +
                              std::to_string(std::numeric_limits<Offset>::digits) + "-bit offsets of their index");
    for (std::size_t k = 1; k < m_start.size(); ++k) m_start[k] += m_start[k - 1];
    m_values.resize(static_cast<std::size_t>(m_total));
    m_fill.assign(m_start.begin(), m_start.end() - 1);
  }
  void add(std::size_t key, Value value) { m_values[m_fill[key]++] = value; }
  // Ends the adding.
  void endAdding() { std::vector<Offset>().swap(m_fill); }

  const Value* begin(std::size_t key) const { return m_values.data() + m_start[key]; }
  const Value* end(std::size_t key) const { return m_values.data() + m_start[key + 1]; }

 private:
  std::vector<Offset> m_start;
  std::vector<Value> m_values;
  std::vector<Offset> m_fill;  // while adding: the next free place of each key
  std::uint64_t m_total = 0;
  const char* m_what = "";
};

#endif
