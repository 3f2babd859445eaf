/*
 * Holds two borrowed pointers, so loops can walk part of an array without copying it.
 */
#ifndef VORREL_HOMOLOGY_ENTRY_RANGE_H
#define VORREL_HOMOLOGY_ENTRY_RANGE_H

#include <cstddef>

// A read-only run of entries inside a flat array.
template <typename T>
class EntryRange {
 public:
  EntryRange(const T* first, const T* last) : m_first(first), m_last(last) {}
  const T* begin() const { return m_first; }
  const T* end() const { return m_last; }
  // Relies on m_first <= m_last; a reversed pair would wrap to a huge count.
  std::size_t size() const { return static_cast<std::size_t>(m_last - m_first); }
  bool empty() const { return m_first == m_last; }

 private:
  // Not owned: the array must outlive the range and not be reallocated.
  const T* m_first;
  const T* m_last;
};

#endif
