#ifndef VORREL_HOMOLOGY_SPARSE_ACCUMULATOR_H
#define VORREL_HOMOLOGY_SPARSE_ACCUMULATOR_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "homology/radix_sort.h"

// A sum of terms over 32-bit indices that costs what it touches: each touched index has a
// slot (index, key, value) in an open-addressing table at most half full, so that a sum
// costs the terms added, whatever the index range, and the result is sorted once. The keys
// must ascend with the indices. Every value outside the touched slots is 0.
//
// The table is sized by the terms of the current use and is small enough to stay in the
// cache for the chains of a level (a dense array over the range missed the cache on every
// term of a large level and cost 4 bytes per index). A table grown past keptSlots by a
// long sum is freed when that sum is cleared, so that a sum holds at most maxHeldBytes
// between uses (one sum per thread is kept by the callers' pools).
template <typename Key, typename S>
class SparseAccumulator {
  struct Slot {
    std::uint32_t index;
    Key key;
    S value;
  };

 public:
  static constexpr std::uint32_t noIndex = ~std::uint32_t{0};  // not a usable index
  static constexpr std::size_t firstSlots = 1024;
  static constexpr std::size_t keptSlots = std::size_t{1} << 15;
  // What a sum holds between uses: its table, the list of its used slots and the list's
  // sorting buffer.
  static constexpr std::size_t maxHeldBytes = keptSlots * sizeof(Slot) + keptSlots * sizeof(std::uint64_t);
  // What a use holds at most per term touched, over that: a table grown at half full
  // to twice the size (four slots per term), the list of used slots and its buffer.
  static constexpr std::size_t maxBytesPerTerm = 4 * sizeof(Slot) + 4 * sizeof(std::uint64_t);

  // Makes indices below range usable (any below noIndex are); clears the sum.
  void reset(std::size_t range) {
    clear();
    m_range = range;
  }

  S operator[](std::uint32_t index) const {
    const Slot* slot = find(index);
    return slot != nullptr ? slot->value : S(0);
  }

  void add(std::uint32_t index, Key key, S value) {
    if (value == S(0)) return;
    S& sum = slotOf(index, key).value;
    sum = wrappingSum(sum, value);
  }
  void set(std::uint32_t index, Key key, S value) {
    if (value == S(0)) {
      if (Slot* slot = const_cast<Slot*>(find(index))) slot->value = S(0);
      return;
    }
    slotOf(index, key).value = value;
  }

  // Number of indices touched since the last clear: at least the non-zero values.
  std::size_t terms() const { return m_used.size(); }

  // Calls emit(key, value) for every non-zero value in ascending index order; clears.
  template <typename Emit>
  void drain(Emit&& emit) {
    sortUsed();
    for (const std::uint64_t used : m_used) {
      const Slot& slot = m_table[slotOfUsed(used)];
      if (slot.value != S(0)) emit(slot.key, slot.value);
    }
    clear();
  }

  // Sets every value back to 0; frees a table grown past keptSlots.
  void clear() {
    if (m_table.size() > keptSlots) {
      std::vector<Slot>().swap(m_table);
      std::vector<std::uint64_t>().swap(m_used);
      std::vector<std::uint64_t>().swap(m_sorted);
      return;
    }
    for (const std::uint64_t used : m_used) m_table[slotOfUsed(used)].index = noIndex;
    m_used.clear();
  }

  // Bytes of the table and the used-slot list now allocated.
  std::size_t heldBytes() const {
    return m_table.capacity() * sizeof(Slot) + (m_used.capacity() + m_sorted.capacity()) * sizeof(std::uint64_t);
  }

 private:
  std::size_t home(std::uint32_t index) const {
    return static_cast<std::size_t>((std::uint64_t{index} * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  const Slot* find(std::uint32_t index) const {
    if (m_table.empty()) return nullptr;
    const std::size_t mask = m_table.size() - 1;
    for (std::size_t at = home(index);; at = (at + 1) & mask) {
      if (m_table[at].index == index) return &m_table[at];
      if (m_table[at].index == noIndex) return nullptr;
    }
  }
  // The slot of index, made (with value 0) when it is not in the table.
  Slot& slotOf(std::uint32_t index, Key key) {
    assert(index < m_range && index != noIndex);
    if (2 * (m_used.size() + 1) > m_table.size()) grow();
    const std::size_t mask = m_table.size() - 1;
    std::size_t at = home(index);
    for (; m_table[at].index != noIndex; at = (at + 1) & mask)
      if (m_table[at].index == index) return m_table[at];
    m_table[at] = Slot{index, key, S(0)};
    m_used.push_back(usedSlot(index, at));
    return m_table[at];
  }
  void grow() {
    const std::size_t size = m_table.size() < firstSlots ? firstSlots : 2 * m_table.size();
    // Slot positions are kept in 32 bits (a table that large would hold 48 GiB).
    if (size > (std::size_t{1} << 32)) throw std::length_error("SparseAccumulator: more than 2^31 terms in one sum");
    std::vector<Slot> old(size, Slot{noIndex, Key(), S(0)});
    old.swap(m_table);
    std::vector<std::uint64_t> used;
    used.swap(m_used);
    m_shift = 64;
    for (std::size_t s = m_table.size(); s > 1; s >>= 1) --m_shift;
    // Never more than half full: the list never grows before the next table does.
    m_used.reserve(m_table.size() / 2);
    std::vector<std::uint64_t>().swap(m_sorted);
    m_sorted.reserve(m_table.size() / 2);
    const std::size_t mask = m_table.size() - 1;
    for (const std::uint64_t from : used) {
      const Slot& slot = old[slotOfUsed(from)];
      std::size_t at = home(slot.index);
      while (m_table[at].index != noIndex) at = (at + 1) & mask;
      m_table[at] = slot;
      m_used.push_back(usedSlot(slot.index, at));
    }
  }

  // The used slots in ascending index order (the indices are distinct).
  void sortUsed() {
    sortByDistinctKeys(m_used, m_sorted, [](std::uint64_t used) { return static_cast<std::uint32_t>(used >> 32); });
  }

  // An occupied slot: its index above its position, so that the list sorts by index
  // without looking into the table.
  static std::uint64_t usedSlot(std::uint32_t index, std::size_t at) {
    return (std::uint64_t{index} << 32) | static_cast<std::uint32_t>(at);
  }
  static std::size_t slotOfUsed(std::uint64_t used) { return static_cast<std::uint32_t>(used); }

  std::vector<Slot> m_table;  // a power of two, at most half full
  std::vector<std::uint64_t> m_used;  // its occupied slots
  std::vector<std::uint64_t> m_sorted;  // room for sorting m_used
  int m_shift = 64;
  std::size_t m_range = 0;
};

#endif
