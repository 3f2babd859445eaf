#ifndef VORREL_HOMOLOGY_ELIMINATION_AHEAD_H
#define VORREL_HOMOLOGY_ELIMINATION_AHEAD_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "homology/pivot_elimination.h"

// Helpers for an in-order pass that brings vectors up to date one after another against
// the pivots it takes (EliminationScatter): each helper eliminates a vector a little ahead
// of the pass against the pivots published so far, in a scratch of its own, and the pass
// goes on from that partial sum with the pivots taken since. The result is the pass's own:
// a pivot's factor is 0 at the slots of every earlier pivot, so eliminating at pivots
// 0 .. S - 1 and then at S .. P - 1 adds the same multiples, in the same order, as one pass
// over all of them, and the drained terms are the same non-zero sums in slot order.
//
// A round covers the vectors (items) 0 .. count - 1 of one in-order loop; its helpers work
// within a window of items ahead of the pass. A helper waits (for room in the window) only
// while the pass runs, and the pass waits only for an item a running helper has taken, so
// the bodies may run on any number of threads, on one in any order. An item no helper took,
// or whose helper failed, the pass adds from its input itself.
template <typename S>
class EliminationAhead {
 public:
  using Term = SlotTerm<S>;

  // The helpers of the pass that eliminates in `pass` (over `slots` slots, at most `pivots`
  // pivots): `helpers` scratches (allocated when first used) and a window of `window` items.
  EliminationAhead(const EliminationScatter<S>& pass, std::size_t slots, std::size_t pivots, std::size_t helpers,
                   std::size_t window)
      : m_passSum(pass), m_slots(slots), m_maxPivots(pivots), m_scratch(helpers), m_entries(helpers > 0 ? window : 0) {}

  // Publishes the pivot the pass's sum was given last, whose factor stays in place and
  // unchanged from now on.
  void publish() { m_published.store(m_published.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Starts a round of count items; no body of the previous round runs.
  void startRound(std::size_t count) {
    m_count = count;
    m_claimed.store(0, std::memory_order_relaxed);
    m_front.store(0, std::memory_order_relaxed);
    m_pass.store(Pass::waiting, std::memory_order_relaxed);
    for (Entry& e : m_entries) e.ready.store(0, std::memory_order_relaxed);
  }

  // The in-order pass's part of a round, while it lives. Items are claimed in blocks, and
  // the pass frees a block's entries once it is through it: few writes to shared lines.
  class Pass {
   public:
    enum State { waiting, running, finished };
    explicit Pass(EliminationAhead& ahead) : m_ahead(ahead) { m_ahead.m_pass.store(running, std::memory_order_release); }
    ~Pass() { m_ahead.m_pass.store(finished, std::memory_order_release); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    enum Taken {
      none,     // no helper took the item: the caller adds its input to sum
      added,    // a helper's partial sum is added to sum, to be eliminated and drained
      drained,  // no pivot taken since meets the helper's sum: it is the drained item, in out
    };
    // Item j as far as a helper took it. Every item is taken or skipped, in ascending order.
    Taken take(std::size_t j, EliminationScatter<S>& sum, std::vector<Term>& out) {
      if (m_ahead.m_entries.empty()) return none;
      enter(j);
      Taken taken = none;
      if (!m_own) {
        Entry& e = m_ahead.m_entries[j % m_ahead.m_entries.size()];
        while (e.ready.load(std::memory_order_acquire) != j + 1) std::this_thread::yield();
        if (e.pivots != failed) {
          // The pivots taken since are few and their records at hand, where each term's
          // slot in sum is mostly a miss.
          taken = drained;
          for (std::size_t p = e.pivots; p < sum.pivots() && taken == drained; ++p)
            if (std::binary_search(e.terms.begin(), e.terms.end(), Term{sum.slotOf(p), S(0)}, bySlot)) taken = added;
          if (taken == drained) {
            out.swap(e.terms);
          } else {
            for (const Term& t : e.terms) sum.add(t.slot, t.coef);
          }
        }
      }
      leave(j);
      return taken;
    }
    // Passes over item j, which the helpers skip too.
    void skip(std::size_t j) {
      if (m_ahead.m_entries.empty()) return;
      enter(j);
      leave(j);
    }

   private:
    static bool bySlot(const Term& x, const Term& y) { return x.slot < y.slot; }
    // At a block's first item: takes the block from the helpers unless one has it.
    void enter(std::size_t j) {
      if (j % block != 0) return;
      std::size_t expected = j;
      m_own = m_ahead.m_claimed.compare_exchange_strong(expected, j + block, std::memory_order_acq_rel);
    }
    void leave(std::size_t j) {
      if ((j + 1) % block == 0) m_ahead.m_front.store(j + 1, std::memory_order_release);
    }
    EliminationAhead& m_ahead;
    bool m_own = false;
  };

  // Helper h's part of a round: items for which skip(j) holds are left alone, the others
  // get input(j, sum), which adds item j's terms into sum.
  template <typename Skip, typename Input>
  void help(std::size_t h, const Skip& skip, const Input& input) {
    Scratch& scratch = m_scratch[h];
    const std::size_t window = m_entries.size();
    while (true) {
      const int pass = m_pass.load(std::memory_order_acquire);
      if (pass == Pass::finished) return;
      std::size_t from = m_claimed.load(std::memory_order_relaxed);
      if (from >= m_count) return;
      if (from + block > m_front.load(std::memory_order_acquire) + window) {
        // Room comes only from a running pass.
        if (pass == Pass::waiting) return;
        std::this_thread::yield();
        continue;
      }
      if (!m_claimed.compare_exchange_weak(from, from + block, std::memory_order_acq_rel)) continue;
      for (std::size_t j = from; j < std::min(m_count, from + block); ++j) {
        if (skip(j)) continue;
        Entry& e = m_entries[j % window];
        try {
          if (!scratch.allocated) {
            scratch.sum.resizeSharing(m_slots, m_maxPivots, m_passSum);
            scratch.allocated = true;
          }
          const std::size_t published = m_published.load(std::memory_order_acquire);
          while (scratch.sum.pivots() < published) scratch.sum.takePivot();
          input(j, scratch.sum);
          scratch.sum.eliminate();
          scratch.sum.drain(e.terms);
          e.pivots = published;
        } catch (...) {
          // The pass adds these items itself; this helper stops (its scratch may be
          // half-filled). The entries of skipped items the pass never reads.
          for (; j < std::min(m_count, from + block); ++j) {
            if (skip(j)) continue;
            Entry& failedEntry = m_entries[j % window];
            failedEntry.pivots = failed;
            failedEntry.ready.store(j + 1, std::memory_order_release);
          }
          return;
        }
        e.ready.store(j + 1, std::memory_order_release);
      }
    }
  }

 private:
  // Items a helper claims at once and works through in order: short blocks spread the items
  // next in line for the side over more helpers.
  static constexpr std::size_t block = 4;
  static constexpr std::size_t failed = ~std::size_t{0};
  struct Scratch {
    EliminationScatter<S> sum;
    bool allocated = false;
  };
  // An item's partial sum, on cache lines of its own.
  struct alignas(64) Entry {
    std::atomic<std::size_t> ready{0};  // item + 1 once its terms are in
    std::size_t pivots = 0;             // eliminated at pivots 0 .. pivots - 1; failed: not at all
    std::vector<Term> terms;
  };

  const EliminationScatter<S>& m_passSum;
  const std::size_t m_slots;
  const std::size_t m_maxPivots;
  std::vector<Scratch> m_scratch;
  std::vector<Entry> m_entries;  // item j in entry j % window
  std::size_t m_count = 0;
  alignas(64) std::atomic<std::size_t> m_published{0};
  alignas(64) std::atomic<std::size_t> m_claimed{0};  // items 0 .. m_claimed - 1 are taken
  alignas(64) std::atomic<std::size_t> m_front{0};    // items the pass is done with
  alignas(64) std::atomic<int> m_pass{Pass::waiting};
};

#endif
