#ifndef VORREL_HOMOLOGY_INLINE_VECTOR_H
#define VORREL_HOMOLOGY_INLINE_VECTOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// A vector of trivially copyable values that keeps up to N of them inside the object and
// moves to one heap block beyond that, so that short chains cost no allocation. The object
// is the N values and a 32-bit size: a heap block's address and capacity take the place of
// the values, and the size's high bit says which form is in use.
template <typename T, std::size_t N>
class InlineVector {
  static_assert(std::is_trivially_copyable<T>::value, "values are moved by memcpy");
  static_assert(N > 0, "at least one value in place");
  static_assert(N * sizeof(T) >= sizeof(T*) + sizeof(std::uint32_t),
                "the values in place leave room for a heap block's address and capacity");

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
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  std::size_t size() const { return m_size & sizeMask; }
  bool empty() const { return size() == 0; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  void clear() { setSize(0); }
  void reserve(std::size_t n) {
    if (n > capacity()) grow(n);
  }
  // The value is copied first: it may be one of this vector's values, which growing moves.
  void push_back(const T& value) {
    const std::size_t n = size();
    const T copy = value;
    if (n == capacity()) grow(grownCapacity());
    new (data() + n) T(copy);
    setSize(n + 1);
  }
  template <typename... Args>
  void emplace_back(Args&&... args) {
    push_back(T(static_cast<Args&&>(args)...));
  }
  void pop_back() { setSize(size() - 1); }

  T* insert(const T* position, const T& value) {
    const std::size_t at = static_cast<std::size_t>(position - data());
    const std::size_t n = size();
    const T copy = value;
    if (n == capacity()) grow(grownCapacity());
    T* p = data() + at;
    std::memmove(static_cast<void*>(p + 1), p, (n - at) * sizeof(T));
    new (p) T(copy);
    setSize(n + 1);
    return p;
  }
  T* erase(const T* position) {
    const std::size_t at = static_cast<std::size_t>(position - data());
    const std::size_t n = size();
    T* p = data() + at;
    std::memmove(static_cast<void*>(p), p + 1, (n - at - 1) * sizeof(T));
    setSize(n - 1);
    return p;
  }
  // Replaces the contents by a range that does not lie in this vector.
  void assign(const T* first, const T* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    setSize(0);
    reserve(n);
    if (n != 0) std::memcpy(static_cast<void*>(data()), first, n * sizeof(T));
    setSize(n);
  }

  friend bool operator==(const InlineVector& x, const InlineVector& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!(x.data()[i] == y.data()[i])) return false;
    return true;
  }

 private:
  static constexpr std::uint32_t heapFlag = std::uint32_t{1} << 31;
  static constexpr std::uint32_t sizeMask = heapFlag - 1u;

  bool onHeap() const { return (m_size & heapFlag) != 0; }
  void setSize(std::size_t n) { m_size = (m_size & heapFlag) | static_cast<std::uint32_t>(n); }
  T* heapBlock() const {
    T* block;
    std::memcpy(&block, m_local, sizeof block);
    return block;
  }
  std::size_t capacity() const {
    if (!onHeap()) return N;
    std::uint32_t c;
    std::memcpy(&c, m_local + sizeof(T*), sizeof c);
    return c;
  }
  // Half as much again, so that a heap block stays close to the values it holds.
  std::size_t grownCapacity() const {
    const std::size_t c = capacity();
    return c + (c + 1) / 2;
  }
  T* data() { return onHeap() ? heapBlock() : reinterpret_cast<T*>(m_local); }
  const T* data() const { return onHeap() ? heapBlock() : reinterpret_cast<const T*>(m_local); }

  void grow(std::size_t newCapacity) {
    if (newCapacity > sizeMask) throw std::bad_alloc();
    T* block = static_cast<T*>(::operator new(newCapacity * sizeof(T)));
    const std::size_t n = size();
    if (n != 0) std::memcpy(static_cast<void*>(block), data(), n * sizeof(T));
    releaseHeap();
    const std::uint32_t c = static_cast<std::uint32_t>(newCapacity);
    std::memcpy(m_local, &block, sizeof block);
    std::memcpy(m_local + sizeof(T*), &c, sizeof c);
    m_size = heapFlag | static_cast<std::uint32_t>(n);
  }
  void releaseHeap() {
    if (onHeap()) ::operator delete(heapBlock());
  }
  // Takes other's values (its heap block when it has one) and leaves it empty in place.
  void takeFrom(InlineVector& other) {
    const std::size_t bytes = other.onHeap() ? sizeof(T*) + sizeof(std::uint32_t) : other.size() * sizeof(T);
    m_size = other.m_size;
    if (bytes != 0) std::memcpy(m_local, other.m_local, bytes);
    other.m_size = 0;
  }

  alignas(T) unsigned char m_local[N * sizeof(T)];
  std::uint32_t m_size = 0;
};

#endif
