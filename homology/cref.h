#ifndef VORREL_HOMOLOGY_CREF_H
#define VORREL_HOMOLOGY_CREF_H

#include <stdexcept>

// A counted reference to a heap object: copies share the object and one count;
// the last copy released deletes the count and then the object. Not thread-safe.
template <typename T>
class CRef {
 public:
  CRef() = default;

  // Takes ownership of an object made with new; always owns a count, even for null.
  explicit CRef(T* object) : m_object(object), m_count(nullptr) {
    try {
      m_count = new int(1);
    } catch (...) {
      delete object;
      throw;
    }
  }

  CRef(const CRef& other) : m_object(other.m_object), m_count(other.m_count) {
    if (m_count != nullptr) ++*m_count;
  }

  CRef& operator=(const CRef& other) {
    if (this == &other) return *this;
    // Take other's pointers before releasing: other may live inside the object released.
    T* object = other.m_object;
    int* count = other.m_count;
    if (count != nullptr) ++*count;
    release();
    m_object = object;
    m_count = count;
    return *this;
  }

  ~CRef() { release(); }

  T& operator()() const {
    if (m_object == nullptr) throw std::domain_error("CRef::operator() : null reference");
    return *m_object;
  }

  T& operator*() const {
    if (m_object == nullptr) throw std::domain_error("CRef::operator* : null reference");
    return *m_object;
  }

  bool empty() const { return m_object == nullptr; }
  // Number of references sharing the count; 0 for a default-constructed reference.
  int useCount() const { return m_count == nullptr ? 0 : *m_count; }

 private:
  // Detaches first, so that the deletion cannot reach this reference again.
  void release() {
    T* object = m_object;
    int* count = m_count;
    m_object = nullptr;
    m_count = nullptr;
    if (count == nullptr || --*count != 0) return;
    destroy(count, object);
  }

  // Out of line: inlined, the compiler cannot see that a count reaching 0 is never used
  // again and reports false uses after free.
  [[gnu::noinline]] static void destroy(int* count, T* object) {
    delete count;
    delete object;
  }

  T* m_object = nullptr;
  int* m_count = nullptr;
};

#endif
