#ifndef VORREL_HOMOLOGY_OFFSET_LISTS_H
#define VORREL_HOMOLOGY_OFFSET_LISTS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/parallel.h"

// A list of values per key 0 .. keys-1, all in one array with an offset per key, built in
// two passes over the values (one counts them, the other puts them in place), on several
// threads where loops have them. The offsets are of type Offset (4 bytes per key where the
// total fits 32 bits): a total that does not fit throws when the counting ends, never wraps.
template <typename Value, typename Offset>
class OffsetLists {
 public:
  OffsetLists() = default;
  // what: names the values in the message of a total too large.
  OffsetLists(std::size_t keys, const char* what) : m_start(keys + 1, 0), m_what(what) {}

  // Both passes over blocks 0 .. blocks-1 of the values: forEachValue(b, visit) calls
  // visit(key, value) for every value of block b, the same each time (it is called twice
  // per block), each key's values in ascending order of `less`, block after block. Each
  // key's list is its values in that order. On several threads the places of a key's
  // values are taken as the threads come, with atomic counts, and each list is sorted by
  // `less` after; on one the passes go in block order and put every list in order.
  template <typename ForEachValue, typename Less>
  void fill(std::size_t blocks, const ForEachValue& forEachValue, const Less& less) {
    const bool inOrder = loopsRunSerially();
    std::atomic<std::uint64_t> total{0};
    parallelFor(blocks, [&](std::size_t b) {
      std::uint64_t counted = 0;
      forEachValue(b, [&](std::size_t key, const Value&) {
        increment(m_start[key + 1], inOrder);
        ++counted;
      });
      total.fetch_add(counted, std::memory_order_relaxed);
    });
    // A key whose count wrapped makes a total beyond the offsets too.
    if (total.load() > std::numeric_limits<Offset>::max())
      throw std::length_error(std::string(m_what) + ": " + std::to_string(total.load()) + " entries exceed the " +
                              std::to_string(std::numeric_limits<Offset>::digits) + "-bit offsets of their index");
    for (std::size_t k = 1; k < m_start.size(); ++k) m_start[k] += m_start[k - 1];
    m_values.resize(static_cast<std::size_t>(total.load()));
    std::vector<Offset> next(m_start.begin(), m_start.end() - 1);  // the next free place of each key
    parallelFor(blocks, [&](std::size_t b) {
      forEachValue(b, [&](std::size_t key, const Value& value) { m_values[increment(next[key], inOrder)] = value; });
    });
    if (inOrder) return;
    next = std::vector<Offset>();
    constexpr std::size_t keysPerBlock = std::size_t{1} << 14;
    const std::size_t keys = m_start.size() - 1;
    parallelFor((keys + keysPerBlock - 1) / keysPerBlock, [&](std::size_t b) {
      const std::size_t end = std::min(keys, (b + 1) * keysPerBlock);
      for (std::size_t key = b * keysPerBlock; key < end; ++key)
        std::sort(m_values.begin() + m_start[key], m_values.begin() + m_start[key + 1], less);
    });
  }

  const Value* begin(std::size_t key) const { return m_values.data() + m_start[key]; }
  const Value* end(std::size_t key) const { return m_values.data() + m_start[key + 1]; }

 private:
  // Adds 1 and returns the value before: atomically unless the passes run in order on
  // one thread, which then needs neither the atomic adds nor the sorts.
  static Offset increment(Offset& count, bool inOrder) {
    return inOrder ? count++ : __atomic_fetch_add(&count, Offset{1}, __ATOMIC_RELAXED);
  }

  std::vector<Offset> m_start;
  std::vector<Value> m_values;
  const char* m_what = "";
};

#endif
