#ifndef VORREL_HOMOLOGY_SCRATCH_POOL_H
#define VORREL_HOMOLOGY_SCRATCH_POOL_H

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// A small number of its own for each thread, given as the thread first asks: threads of
// different numbers share no cache line of a ScratchSumPool's slots.
inline std::size_t scratchSlotOfThisThread() {
  static std::atomic<std::size_t> threadsSeen{0};
  static thread_local const std::size_t number = threadsSeen.fetch_add(1, std::memory_order_relaxed);
  return number;
}

// Scratch sums shared by the calls of a loop: a call takes a free one (or makes it) and
// gives it back, so a loop makes about one per thread that ran it. A sum given back goes
// to the slot of its thread when that is empty, and is taken from there again without a
// lock (the calls of a loop of short chains on every thread otherwise queued on it); the
// others go to a list, which keeps room for every sum made, so that giving one back never
// allocates (a lease ends in a destructor, also while an exception unwinds). Threads may
// share a slot: a slot holds a sum or none, exchanged atomically.
template <typename Sum>
class ScratchSumPool {
 public:
  ScratchSumPool() {
    for (Slot& slot : m_slots) slot.sum.store(nullptr, std::memory_order_relaxed);
  }
  ScratchSumPool(const ScratchSumPool&) = delete;
  ScratchSumPool& operator=(const ScratchSumPool&) = delete;
  ~ScratchSumPool() {
    for (Slot& slot : m_slots) delete slot.sum.load(std::memory_order_relaxed);
  }

  std::unique_ptr<Sum> take() {
    if (Sum* own = slotOfThisThread().exchange(nullptr, std::memory_order_acquire)) return std::unique_ptr<Sum>(own);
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
    Sum* empty = nullptr;
    if (slotOfThisThread().compare_exchange_strong(empty, sum.get(), std::memory_order_release,
                                                   std::memory_order_relaxed)) {
      sum.release();
      return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(std::move(sum));
  }
  // Frees the free sums (those leased stay theirs).
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_made -= m_free.size();
    m_free.clear();
    for (Slot& slot : m_slots) {
      if (Sum* own = slot.sum.exchange(nullptr, std::memory_order_acquire)) {
        delete own;
        --m_made;
      }
    }
  }
  // The free sums kept.
  std::size_t size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t kept = m_free.size();
    for (const Slot& slot : m_slots) kept += slot.sum.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
    return kept;
  }

 private:
  struct alignas(64) Slot {
    std::atomic<Sum*> sum;
  };

  std::atomic<Sum*>& slotOfThisThread() { return m_slots[scratchSlotOfThisThread() % m_slots.size()].sum; }

  std::array<Slot, 64> m_slots;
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
