#ifndef VORREL_HOMOLOGY_SHARE_QUEUE_H
#define VORREL_HOMOLOGY_SHARE_QUEUE_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algebra/coefficient_arithmetic.h"

// Shares of values by record (0 .. INT_MAX), popped the largest record first, the shares
// of one record summed. A record pushed is never above the last one popped, so the queue
// is a radix heap: a share waits in the bucket of the highest bit where its record differs
// from the last popped, and moves down at most once per bit (a binary heap of the shares
// was most of the cost of restoring the chains of a noisy level through the algebraic
// log). Kept from use to use, a queue keeps its buckets' room up to keptShares each.
template <typename S>
class ShareQueue {
  struct Share {
    std::uint32_t key;
    S share;
  };
  static constexpr std::size_t buckets = 33;

 public:
  static constexpr std::size_t keptShares = 1024;
  // What an empty queue holds at most between uses.
  static constexpr std::size_t maxHeldBytes = buckets * keptShares * sizeof(Share);

  void push(int record, S share) {
    const std::uint32_t key = keyOf(record);
    m_buckets[bucketOf(key)].push_back({key, share});
    ++m_size;
  }
  bool empty() const { return m_size == 0; }
  // The record; its shares summed into sum.
  int pop(S& sum) {
    if (m_buckets[0].empty()) refill();
    for (const Share& share : m_buckets[0]) sum = wrappingSum(sum, share.share);
    m_size -= m_buckets[0].size();
    m_buckets[0].clear();
    return static_cast<int>(INT_MAX - m_last);
  }
  // Empties the queue for any records again; frees the buckets grown past keptShares.
  void clear() {
    for (std::vector<Share>& bucket : m_buckets) {
      if (bucket.capacity() > keptShares) {
        std::vector<Share>().swap(bucket);
      } else {
        bucket.clear();
      }
    }
    m_size = 0;
    m_last = 0;
  }
  // Bytes of the buckets now allocated.
  std::size_t heldBytes() const {
    std::size_t bytes = 0;
    for (const std::vector<Share>& bucket : m_buckets) bytes += bucket.capacity() * sizeof(Share);
    return bytes;
  }

 private:
  // Keys ascend as records descend.
  static std::uint32_t keyOf(int record) { return static_cast<std::uint32_t>(INT_MAX - record); }
  std::size_t bucketOf(std::uint32_t key) const {
    const std::uint32_t differs = key ^ m_last;
    return differs == 0 ? 0 : static_cast<std::size_t>(32 - __builtin_clz(differs));
  }
  // Makes the smallest key waiting the last one, and moves the shares of the first
  // non-empty bucket down by it (those of that key into bucket 0).
  void refill() {
    std::size_t b = 1;
    while (m_buckets[b].empty()) ++b;
    std::vector<Share>& from = m_buckets[b];
    std::uint32_t smallest = from.front().key;
    for (const Share& share : from) smallest = std::min(smallest, share.key);
    m_last = smallest;
    for (const Share& share : from) m_buckets[bucketOf(share.key)].push_back(share);
    from.clear();
  }

  std::vector<Share> m_buckets[buckets];
  std::size_t m_size = 0;
  std::uint32_t m_last = 0;
};

#endif
