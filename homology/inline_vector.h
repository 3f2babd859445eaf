/*
 * Keeps a growable array in either of two places that share one union, and the capacity alone
 * tells which: N means the values lie in the object, more means a heap pointer. Reads go through
 * data(), which makes that choice, while grow and takeFrom must leave capacity and storage in
 * agreement. Growth gives up the old place, so it invalidates pointers and iterators; removing
 * values never gives memory back.
 */
#ifndef VORREL_HOMOLOGY_INLINE_VECTOR_H
#define VORREL_HOMOLOGY_INLINE_VECTOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// A vector of trivially copyable values that keeps up to N of them inside the object and
// moves to one heap block beyond that, so that short chains cost no allocation.
template <typename T, std::size_t N>
class InlineVector {
  static_assert(std::is_trivially_copyable<T>::value, "values are moved by memcpy");
  static_assert(N > 0, "at least one value in place");

 public:
  using iterator = T*;
  using const_iterator = const T*;

  InlineVector() = default;
  InlineVector(const InlineVector& other) { assign(other.begin(), other.end()); }
  InlineVector(InlineVector&& other) noexcept { takeFrom(other); }
  InlineVector& operator=(const InlineVector& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  InlineVector& operator=(InlineVector&& other) noexcept {
    // The old block is released first, as takeFrom overwrites the pointer to it; the self test
    // keeps a vector from freeing the block it is about to take.
    if (this != &other) {
      releaseHeap();
      takeFrom(other);
    }
    return *this;
  }
  ~InlineVector() { releaseHeap(); }

  T* begin() { return data(); }
  T* end() { return data() + m_size; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + m_size; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[m_size - 1]; }
  const T& back() const { return data()[m_size - 1]; }

  // No destructor has to run for trivially copyable values, and the capacity stays for reuse.
  void clear() { m_size = 0; }
  void reserve(std::size_t n) {
    if (n > m_capacity) grow(n);
  }
  void push_back(const T& value) {
    if (m_size == m_capacity) grow(2 * static_cast<std::size_t>(m_capacity));
    new (data() + m_size) T(value);
    ++m_size;
  }
  template <typename... Args>
  void emplace_back(Args&&... args) {
    push_back(T(static_cast<Args&&>(args)...));
  }
  void pop_back() { --m_size; }

  T* insert(const T* position, const T& value) {
    const std::size_t at = static_cast<std::size_t>(position - data());
    // value may refer to an element of this vector, which growing would free or the shift would
    // overwrite.
    const T copy = value;
    if (m_size == m_capacity) grow(2 * static_cast<std::size_t>(m_capacity));
    T* p = data() + at;
    std::memmove(static_cast<void*>(p + 1), p, (m_size - at) * sizeof(T));
    new (p) T(copy);
    ++m_size;
    return p;
  }
  // position must point to a value, not to end(). With 5 values, erasing at 1 moves the 3 behind
  // it down.
  T* erase(const T* position) {
    const std::size_t at = static_cast<std::size_t>(position - data());
    T* p = data() + at;
    std::memmove(static_cast<void*>(p), p + 1, (m_size - at - 1) * sizeof(T));
    --m_size;
    return p;
  }
  // Replaces the contents by a range that does not lie in this vector.
  void assign(const T* first, const T* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    // With the size at 0, a growing reserve copies none of the old values.
    m_size = 0;
    reserve(n);
    if (n != 0) std::memcpy(static_cast<void*>(data()), first, n * sizeof(T));
    m_size = static_cast<std::uint32_t>(n);
  }

  friend bool operator==(const InlineVector& x, const InlineVector& y) {
    if (x.m_size != y.m_size) return false;
    for (std::size_t i = 0; i < x.m_size; ++i)
      if (!(x.data()[i] == y.data()[i])) return false;
    return true;
  }

 private:
  bool onHeap() const { return m_capacity > N; }
  T* data() { return onHeap() ? m_storage.heap : reinterpret_cast<T*>(m_storage.local); }
  const T* data() const {
    return onHeap() ? m_storage.heap : reinterpret_cast<const T*>(m_storage.local);
  }

  // Allocation comes first, so a failure leaves the vector unchanged. The values are copied before
  // the pointer is stored, since it overlays the local bytes.
  void grow(std::size_t capacity) {
    T* block = static_cast<T*>(::operator new(capacity * sizeof(T)));
    if (m_size != 0) std::memcpy(static_cast<void*>(block), data(), m_size * sizeof(T));
    releaseHeap();
    m_storage.heap = block;
    m_capacity = static_cast<std::uint32_t>(capacity);
  }
  void releaseHeap() {
    if (onHeap()) ::operator delete(m_storage.heap);
  }
  // Takes other's values (its heap block when it has one) and leaves it empty in place.
  void takeFrom(InlineVector& other) {
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    if (other.onHeap()) {
      m_storage.heap = other.m_storage.heap;
    } else if (m_size != 0) {
      std::memcpy(m_storage.local, other.m_storage.local, m_size * sizeof(T));
    }
    other.m_size = 0;
    // Back at N, other no longer counts as on the heap, so its destructor leaves the taken block
    // alone.
    other.m_capacity = N;
  }

  union Storage {
    T* heap;
    alignas(T) unsigned char local[N * sizeof(T)];
  } m_storage;
  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = N;
};

#endif
