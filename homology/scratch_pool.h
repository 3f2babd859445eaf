#ifndef VORREL_HOMOLOGY_SCRATCH_POOL_H
#define VORREL_HOMOLOGY_SCRATCH_POOL_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Scratch sums shared by the calls of a loop: a call takes a free one (or makes it) and
// gives it back, so a loop makes one per thread that ran it at once. The list of free sums
// keeps room for every sum made, so that giving one back never allocates (a lease ends in
// a destructor, also while an exception unwinds).
template <typename Sum>
class ScratchSumPool {
 public:
  std::unique_ptr<Sum> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_free.empty()) {
      std::unique_ptr<Sum> sum = std::move(m_free.back());
      m_free.pop_back();
      return sum;
    }
    m_free.reserve(m_made + 1);
    std::unique_ptr<Sum> sum = std::make_unique<Sum>();
    ++m_made;
    return sum;
  }
  void giveBack(std::unique_ptr<Sum> sum) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(std::move(sum));
  }
  // Frees the free sums.
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_made -= m_free.size();
    m_free.clear();
  }
  // The free sums kept.
  std::size_t size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.size();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Sum>> m_free;  // capacity >= m_made
  std::size_t m_made = 0;  // sums made and not freed
};

// A scratch sum held for one step of a call.
template <typename Sum>
class ScratchSumLease {
 public:
  explicit ScratchSumLease(ScratchSumPool<Sum>& pool) : m_pool(pool), m_sum(pool.take()) {}
  ScratchSumLease(const ScratchSumLease&) = delete;
  ScratchSumLease& operator=(const ScratchSumLease&) = delete;
  ~ScratchSumLease() { m_pool.giveBack(std::move(m_sum)); }
  Sum& sum() { return *m_sum; }

 private:
  ScratchSumPool<Sum>& m_pool;
  std::unique_ptr<Sum> m_sum;
};

#endif
