#ifndef VORREL_HOMOLOGY_PROJECTION_MEMO_H
#define VORREL_HOMOLOGY_PROJECTION_MEMO_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "homology/algebraic_log.h"
#include "homology/chain.h"
#include "homology/chunked_array.h"
#include "homology/radix_sort.h"
#include "homology/scratch_pool.h"
#include "run/loop_threads.h"
#include "run/parallel.h"

namespace projection_memo_detail {

// A term of a sum: an index with its value.
template <typename Scalar>
struct Term {
  std::uint32_t index;
  Scalar value;
};

// A sum over indices 0 .. n-1: a value per index and the indices touched, so that a sum
// costs its terms.
template <typename Scalar>
class DenseSum {
 public:
  explicit DenseSum(std::size_t n = 0) : m_values(n, Scalar(0)) {}
  // Makes the indices below n usable.
  void cover(std::size_t n) {
    if (m_values.size() < n) m_values.resize(n, Scalar(0));
  }
  // Adds k times `length` terms. An index is listed when its value was 0 without a branch
  // on it: most terms of the projections meet a value that is there already, or one that
  // another term cancelled, which a branch mispredicted often. Nearly all of the
  // projections' time is spent in this loop: it walks pointers, holds the length and the
  // count in registers, and multiplies by k only where k is not 1 or -1 (the coefficients
  // of most terms of the log's boundaries).
  void addScaled(const Term<Scalar>* terms, std::size_t length, Scalar k) {
    if (m_touched.size() - m_count < length) m_touched.resize(std::max(2 * m_touched.size(), m_count + length));
    if (k == Scalar(1)) {
      addEach(terms, length, [](Scalar v) { return v; });
    } else if (k == -Scalar(1)) {
      addEach(terms, length, [](Scalar v) { return wrappingNegation(v); });
    } else {
      addEach(terms, length, [k](Scalar v) { return wrappingProduct(k, v); });
    }
  }
  // Writes the non-zero values, in no order, to `out` from position `used` on (out's
  // entries from there on are room, grown as needed), and returns the position after
  // them; clears.
  std::size_t drainInto(std::vector<Term<Scalar>>& out, std::size_t used) {
    if (out.size() < used + m_count) out.resize(std::max(2 * out.size(), used + m_count));
    return used + collect(out.data() + used);
  }
  // Calls emit(index, value) for every non-zero value in ascending index order, after
  // reserve(number of non-zero values); clears. Only the non-zero values are sorted,
  // fewer than the indices touched where terms cancel, by radix passes (a comparison sort
  // of the values was a third of the cost of summing the chains of a noisy level).
  template <typename Reserve, typename Emit>
  void drainInOrder(Reserve&& reserve, Emit&& emit) {
    m_sorted.resize(m_count);
    m_sorted.resize(collect(m_sorted.data()));
    sortByDistinctKeys(m_sorted, m_buffer, [](const Term<Scalar>& v) { return v.index; });
    reserve(m_sorted.size());
    for (const Term<Scalar>& v : m_sorted) emit(v.index, v.value);
  }

 private:
  std::vector<Scalar> m_values;
  std::vector<std::uint32_t> m_touched;  // the first m_count entries
  std::size_t m_count = 0;
  std::vector<Term<Scalar>> m_sorted;
  std::vector<Term<Scalar>> m_buffer;

  // Sums modulo 2^32 (see wrappingSum): a projection replays the log.
  template <typename Scale>
  void addEach(const Term<Scalar>* term, std::size_t length, Scale scale) {
    Scalar* const values = m_values.data();
    std::uint32_t* const touched = m_touched.data();
    std::size_t count = m_count;
    for (const Term<Scalar>* const end = term + length; term != end; ++term) {
      const std::uint32_t index = term->index;
      const Scalar x = values[index];
      touched[count] = index;
      count += x == Scalar(0) ? 1 : 0;
      values[index] = wrappingSum(x, scale(term->value));
    }
    m_count = count;
  }

  // Writes the non-zero values to `to` (room for m_count), sets every value back to 0 and
  // returns the number written. An index listed again (cancelled, then added to) is 0 by
  // its second listing. Each listed value is written and kept when it is not 0, without a
  // branch: most terms of a noisy level's sums cancel.
  std::size_t collect(Term<Scalar>* to) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < m_count; ++k) {
      Scalar& x = m_values[m_touched[k]];
      to[kept] = Term<Scalar>{m_touched[k], x};
      kept += x == Scalar(0) ? 0 : 1;
      x = Scalar(0);
    }
    m_count = 0;
    return kept;
  }
};

// What a worker sums with: a sum, and room for the terms of a projection before they go
// into an array of their exact size (kept between faces, so that the array is allocated
// once and not grown term by term).
template <typename Scalar>
struct BlockScratch {
  DenseSum<Scalar> sum;
  std::vector<Term<Scalar>> staged;
};

}  // namespace projection_memo_detail

// The projections through an algebraic log of many chains of one dimension d, by
// linearity from the projections of their cells, each computed once.
//
// Replaying the log on a chain is linear, and a single cell takes part only from its own
// record on: a cell removed as `a` (a record of dimension d) projects to 0; a cell removed
// as the face b (a record of dimension d + 1) to minus the projection of the rest of that
// record's boundaryA, whose cells are alive at the record, so that their own records come
// later (the log is a DAG); any other cell stays. The cells that the chains reach are
// found first; their projections are then computed in order of height in that DAG, each
// as soon as those it depends on are, and the chains summed as soon as their terms' are.
// The results equal those of replaying the log on each chain, term for term.
template <typename Cell, typename Scalar>
class ProjectionMemo {
 public:
  using ChainType = Chain<Cell, Scalar>;
  using Log = AlgebraicLog<Cell>;

  // recordOf(cell): the record whose a or b the cell is, -1 for none. Every chain listed
  // in `which` must be of dimension d. take(c, projection) gets the projection of chain
  // c (to move from), from any thread, once chain c is summed and freed.
  template <typename RecordOf, typename Take>
  static void project(const Log& log, int d, const RecordOf& recordOf, std::vector<ChainType>& chains,
                      const std::vector<std::size_t>& which, const Take& take) {
    ProjectionMemo memo(log, d);
    memo.reach(recordOf, chains, which);
    memo.numberSurvivors();
    memo.computeByHeight(chains, which, take);
  }

 private:
  using Sum = projection_memo_detail::DenseSum<Scalar>;
  using Scratch = projection_memo_detail::BlockScratch<Scalar>;
  // A term of a projection: a surviving cell by its number, with its coefficient.
  using Term = projection_memo_detail::Term<Scalar>;
  static constexpr int kSelf = -1;  // a cell that stays
  static constexpr int kZero = -2;  // a cell removed as a
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  static constexpr std::size_t kBlock = 64;  // cells in a block of a round at most
  static constexpr std::size_t kLookups = 4096;  // codes looked up in a block
  static constexpr std::size_t kAhead = 4;  // terms whose projections' terms are prefetched
  static constexpr std::size_t kAheadNodes = 8;  // terms whose projections' places are prefetched

  // The terms of a node's projection: for a removed face its own, for a cell that stays
  // its one term, none for a cell removed as a. One read per term of a sum finds them,
  // whatever the node's kind. The terms are set (non-null) once the projection is
  // computed, which those that read it wait for.
  struct Projection {
    std::atomic<const Term*> terms{nullptr};
    std::uint32_t length = 0;
    std::atomic<std::uint32_t> uses{0};  // of a removed face: the faces and chains yet to read it
  };

  ProjectionMemo(const Log& log, int d) : m_log(log), m_d(d) {}
  ProjectionMemo(const ProjectionMemo&) = delete;
  ProjectionMemo& operator=(const ProjectionMemo&) = delete;
  // The projections of faces still held: those left when a worker failed.
  ~ProjectionMemo() {
    if (!m_projections) return;
    for (std::size_t n = 0; n < m_cells.size(); ++n)
      if (m_kind[n] >= 0) delete[] m_projections[n].terms.load(std::memory_order_relaxed);
  }

  // Finds every cell that the chains reach through the records, with the cells each
  // removed face depends on; records where each chain term's cell is. Round by round:
  // the new cells are numbered in code order, then classified and their records read in
  // parallel (the lookups of a cell's record and the record's terms are what a round
  // costs); the cells those records name and no round had yet are the next round's.
  template <typename RecordOf>
  void reach(const RecordOf& recordOf, const std::vector<ChainType>& chains, const std::vector<std::size_t>& which) {
    std::vector<std::uint32_t> round;
    m_termStart.push_back(0);
    for (const std::size_t c : which) {
      for (const auto& entry : chains[c]) round.push_back(entry.first.code);
      m_termStart.push_back(round.size());
    }
    // Per block of a round's new nodes, the cells of its faces' boundaryAs that no round
    // had yet, by code, with their places in m_dependencies. The lists keep their room from
    // round to round.
    std::vector<std::vector<std::uint32_t>> fresh;
    std::vector<std::vector<std::size_t>> freshAt;
    std::vector<std::size_t> unresolved;  // places in m_dependencies that hold a code
    std::vector<std::size_t> offsets;  // per block of the round, where its dependencies go
    std::vector<std::uint32_t> buffer;
    m_dependencyStart.push_back(0);
    while (!round.empty()) {
      // Equal codes are equal items: the radix passes give the one order of any sort (a
      // comparison sort of the rounds' codes, repeats and all, cost a fifth of the reach).
      sortByDistinctKeys(round, buffer, [](std::uint32_t code) { return code; });
      round.erase(std::unique(round.begin(), round.end()), round.end());
      const std::size_t first = m_cells.size();
      for (const std::uint32_t code : round)
        if (find(code) == kNone) insert(Cell(code));
      const std::size_t count = m_cells.size() - first;
      m_kind.resize(m_cells.size());
      m_dependencyStart.resize(first + 1 + count);
      const std::size_t blocks = (count + kBlock - 1) / kBlock;
      fresh.resize(std::max(fresh.size(), blocks));
      freshAt.resize(std::max(freshAt.size(), blocks));
      offsets.assign(blocks + 1, 0);
      // The cells are classified first: a face's dependencies are the other cells of its
      // record's boundaryA, which holds the face once, so every block's dependencies are
      // counted before any is read, and each block writes its own into place (gathered per
      // block and copied, the lists of a noisy level's largest round doubled the memo).
      parallelFor(blocks, [&](std::size_t b) {
        std::size_t terms = 0;
        for (std::size_t i = b * kBlock; i < std::min(count, (b + 1) * kBlock); ++i) {
          const int kind = classify(recordOf(m_cells[first + i]));
          m_kind[first + i] = kind;
          if (kind >= 0) terms += dependencyCount(static_cast<std::size_t>(kind));
        }
        offsets[b + 1] = terms;
      });
      offsets[0] = m_dependencies.size();
      for (std::size_t b = 0; b < blocks; ++b) offsets[b + 1] += offsets[b];
      m_dependencies.growTo(offsets[blocks]);
      parallelFor(blocks, [&](std::size_t b) {
        fresh[b].clear();
        freshAt[b].clear();
        const std::size_t end = std::min(count, (b + 1) * kBlock);
        // The terms of the block's records start loading; while a record is read, the slots
        // of the next one's cells start loading. Each of these lookups missed the cache: one
        // after the other, they were most of a round's cost.
        std::size_t faces[kBlock];
        std::size_t faceCount = 0;
        for (std::size_t i = b * kBlock; i < end; ++i) {
          if (m_kind[first + i] < 0) continue;
          prefetchRange(m_log.boundaryA(static_cast<std::size_t>(m_kind[first + i])));
          faces[faceCount++] = i;
        }
        std::size_t at = offsets[b];
        std::size_t f = 0;
        for (std::size_t i = b * kBlock; i < end; ++i) {
          if (f < faceCount && faces[f] == i) {
            if (++f < faceCount)
              for (const auto& entry : m_log.boundaryA(static_cast<std::size_t>(m_kind[first + faces[f]])))
                prefetchSlot(entry.first.code);
            const Cell cell = m_cells[first + i];
            const auto& boundaryA = m_log.boundaryA(static_cast<std::size_t>(m_kind[first + i]));
            const std::size_t last = at + dependencyCount(static_cast<std::size_t>(m_kind[first + i]));
            for (const auto& entry : boundaryA) {
              if (entry.first == cell) continue;
              if (at == last) throw std::logic_error("ProjectionMemo: a removed face missing from its record");
              const std::uint32_t node = find(entry.first.code);
              if (node == kNone) {
                fresh[b].push_back(entry.first.code);
                freshAt[b].push_back(at);
              }
              m_dependencies[at++] = node == kNone ? entry.first.code : node;
            }
          }
          m_dependencyStart[first + 1 + i] = at;
        }
      });
      round.clear();
      for (std::size_t b = 0; b < blocks; ++b) {
        round.insert(round.end(), fresh[b].begin(), fresh[b].end());
        unresolved.insert(unresolved.end(), freshAt[b].begin(), freshAt[b].end());
      }
    }
    // Codes to nodes, now that every cell has one: only the dependencies on cells that had
    // no node when found are left to look up (most of a noisy level's dependencies name cells reached
    // already, and each lookup missed the cache).
    const std::size_t blocks = (unresolved.size() + kLookups - 1) / kLookups;
    parallelFor(blocks, [&](std::size_t b) {
      for (std::size_t k = b * kLookups; k < std::min(unresolved.size(), (b + 1) * kLookups); ++k) {
        std::uint32_t& dependency = m_dependencies[unresolved[k]];
        dependency = find(dependency);
      }
    });
    m_termNodes.resize(m_termStart.back());
    std::size_t t = 0;
    for (const std::size_t c : which)
      for (const auto& entry : chains[c]) m_termNodes[t++] = entry.first.code;
    const std::size_t termBlocks = (m_termNodes.size() + kLookups - 1) / kLookups;
    parallelFor(termBlocks, [&](std::size_t b) {
      for (std::size_t k = b * kLookups; k < std::min(m_termNodes.size(), (b + 1) * kLookups); ++k)
        m_termNodes[k] = find(m_termNodes[k]);
    });
    m_slots = std::vector<Slot>();
  }

  // Numbers the cells that stay in ascending cell order, so that a sum drained in order of
  // numbers is a chain in order, and gives each its projection.
  void numberSurvivors() {
    // (code, node) pairs: the keys sorted in place, not looked up per comparison.
    std::vector<std::uint64_t> survivors;
    for (std::size_t n = 0; n < m_cells.size(); ++n)
      if (m_kind[n] == kSelf) survivors.push_back(std::uint64_t{m_cells[n].code} << 32 | n);
    std::sort(survivors.begin(), survivors.end());
    std::vector<std::uint32_t> survivorOf(m_cells.size(), kNone);
    m_survivorCells.reserve(survivors.size());
    for (const std::uint64_t s : survivors) {
      survivorOf[static_cast<std::uint32_t>(s)] = static_cast<std::uint32_t>(m_survivorCells.size());
      m_survivorCells.push_back(Cell(static_cast<std::uint32_t>(s >> 32)));
    }
    m_selfTerms.resize(m_survivorCells.size());
    m_projections.reset(new Projection[m_cells.size()]);
    for (std::size_t n = 0; n < m_cells.size(); ++n) {
      const std::uint32_t s = survivorOf[n];
      if (s != kNone) {
        m_selfTerms[s] = Term{s, Scalar(1)};
        m_projections[n].terms.store(&m_selfTerms[s], std::memory_order_relaxed);
        m_projections[n].length = 1;
      } else if (m_kind[n] == kZero) {
        m_projections[n].terms.store(&m_noTerm, std::memory_order_relaxed);
      }
    }
  }

  // The height of a removed face is one more than the largest of its dependencies' (0 for
  // the others); the dependencies of a record come later in the log, so the heights are
  // found from the last record down. The work is a list of items in order of height: the
  // faces of a height, then the chains whose terms are all of lower heights (a chain comes
  // after the highest of its terms). Workers take the items one by one in that order, each
  // waiting only for the dependencies its own item reads: a face runs as soon as those are
  // computed, not once its whole height is (a barrier per height left threads idle on the
  // thousands of thin heights of a deep log, and while the height's largest face or block
  // of chains was summed). A face's projection is freed once every face and chain that
  // uses it is summed: the projections of the chains' terms are never all held.
  template <typename Take>
  void computeByHeight(std::vector<ChainType>& chains, const std::vector<std::size_t>& which, const Take& take) {
    const std::vector<Item> items = itemsByHeight(which.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    parallelFor(loopThreads(), [&](std::size_t) {
      try {
        ScratchSumLease<Scratch> lease(m_scratch);
        Scratch& scratch = lease.sum();
        scratch.sum.cover(m_survivorCells.size());
        for (std::size_t k = next++; k < items.size() && !failed; k = next++) {
          // The places of the next item's projections start loading (the nodes are spread
          // over the table, and most missed the cache).
          if (k + 1 < items.size() && !items[k + 1].chain) prefetchPlaces(items[k + 1].index);
          const bool done = items[k].chain ? sumChain(items[k].index, scratch.sum, chains, which, take, failed)
                                           : computeFace(items[k].index, scratch, failed);
          if (!done) return;
        }
      } catch (...) {
        failed = true;
        throw;
      }
    });
  }

  // An item of work: a removed face by its node, or a chain by its index into `which`.
  struct Item {
    std::uint32_t index;
    bool chain;
  };

  // The items in order of height; counts the users of each face's projection.
  std::vector<Item> itemsByHeight(std::size_t chainCount) {
    // (record, node) pairs, the last record first: a face per record, so the records'
    // complements are distinct keys, sorted by radix passes.
    std::vector<std::uint64_t> byRecord;
    for (std::size_t n = 0; n < m_cells.size(); ++n)
      if (m_kind[n] >= 0) byRecord.push_back(static_cast<std::uint64_t>(m_kind[n]) << 32 | n);
    std::vector<std::uint64_t> buffer;
    sortByDistinctKeys(byRecord, buffer, [](std::uint64_t entry) { return ~static_cast<std::uint32_t>(entry >> 32); });
    std::vector<std::uint32_t> height(m_cells.size(), 0);
    std::uint32_t top = 0;
    // The faces are spread over the node tables: the places of faces a few on start loading
    // in stages, their lists, then the heights and uses their lists name.
    const auto faceAt = [&](std::size_t j) { return static_cast<std::uint32_t>(byRecord[j]); };
    for (std::size_t j = 0; j < byRecord.size(); ++j) {
      if (j + 16 < byRecord.size()) __builtin_prefetch(&m_dependencyStart[faceAt(j + 16)]);
      if (j + 8 < byRecord.size() && m_dependencyStart[faceAt(j + 8)] < m_dependencies.size())
        __builtin_prefetch(&m_dependencies[m_dependencyStart[faceAt(j + 8)]]);
      if (j + 4 < byRecord.size()) {
        const std::uint32_t ahead = faceAt(j + 4);
        for (std::size_t k = m_dependencyStart[ahead]; k < m_dependencyStart[ahead + 1]; ++k) {
          __builtin_prefetch(&height[m_dependencies[k]]);
          __builtin_prefetch(&m_projections[m_dependencies[k]]);
        }
      }
      const std::uint32_t n = faceAt(j);
      std::uint32_t h = 0;
      for (std::size_t k = m_dependencyStart[n]; k < m_dependencyStart[n + 1]; ++k) {
        const std::uint32_t m = m_dependencies[k];
        h = std::max(h, height[m]);
        if (height[m] > 0) addUse(m);
      }
      height[n] = h + 1;
      top = std::max(top, h + 1);
    }
    // Per chain: the highest of its terms' heights (0 for none), after which it is summed.
    std::vector<std::uint32_t> chainStep(chainCount, 0);
    for (std::size_t i = 0; i < chainCount; ++i) {
      for (std::size_t t = m_termStart[i]; t < m_termStart[i + 1]; ++t) {
        const std::uint32_t m = m_termNodes[t];
        chainStep[i] = std::max(chainStep[i], height[m]);
        if (height[m] > 0) addUse(m);
      }
    }
    // Height h holds the faces of height h, then the chains of step h - 1; height top + 1
    // the chains of step top.
    std::vector<std::size_t> start(top + 3, 0);
    for (const std::uint64_t entry : byRecord) ++start[height[static_cast<std::uint32_t>(entry)] + 1];
    for (const std::uint32_t step : chainStep) ++start[step + 2];
    for (std::size_t h = 1; h < start.size(); ++h) start[h] += start[h - 1];
    std::vector<Item> items(byRecord.size() + chainCount);
    for (const std::uint64_t entry : byRecord) {
      const std::uint32_t n = static_cast<std::uint32_t>(entry);
      items[start[height[n]]++] = Item{n, false};
    }
    for (std::size_t i = 0; i < chainCount; ++i) items[start[chainStep[i] + 1]++] = Item{static_cast<std::uint32_t>(i), true};
    return items;
  }

  // Counts a user of a face's projection, before any worker runs.
  void addUse(std::uint32_t n) {
    std::atomic<std::uint32_t>& uses = m_projections[n].uses;
    uses.store(uses.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  // Marks a use of a node's projection as done; the last use of a face's frees it. Other
  // nodes count no uses.
  void releaseUse(std::uint32_t n) {
    Projection& p = m_projections[n];
    if (p.uses.load(std::memory_order_relaxed) == 0) return;
    if (p.uses.fetch_sub(1, std::memory_order_acq_rel) == 1) delete[] p.terms.exchange(nullptr, std::memory_order_acquire);
  }

  // Waits until the projection of a node is computed; false when a worker failed meanwhile.
  static bool waitFor(const Projection& p, const std::atomic<bool>& failed) {
    while (p.terms.load(std::memory_order_acquire) == nullptr) {
      if (failed.load(std::memory_order_relaxed)) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Computes the projection of face n once its dependencies' are; false when stopped. Its
  // summing loop is most of a noisy level's matrices: the function starts on a cache line,
  // so that where the linker places it does not change the loop's speed (one placement
  // took an eighth more time).
  __attribute__((aligned(64))) bool computeFace(std::uint32_t n, Scratch& scratch, const std::atomic<bool>& failed) {
    const std::size_t first = m_dependencyStart[n];
    const std::size_t last = m_dependencyStart[n + 1];
    for (std::size_t k = first; k < last; ++k)
      if (!waitFor(m_projections[m_dependencies[k]], failed)) return false;
    // The coefficients are those of the record's boundaryA, negated, in the dependencies' order.
    const Cell cell = m_cells[n];
    std::size_t k = first;
    for (const auto& entry : m_log.boundaryA(static_cast<std::size_t>(m_kind[n]))) {
      if (entry.first == cell) continue;
      if (k + kAhead < last) prefetchTerms(m_dependencies[k + kAhead]);
      addProjection(m_dependencies[k++], wrappingNegation(entry.second), scratch.sum);
    }
    const std::size_t length = scratch.sum.drainInto(scratch.staged, 0);
    Term* terms = new Term[length];
    std::copy(scratch.staged.begin(), scratch.staged.begin() + static_cast<std::ptrdiff_t>(length), terms);
    Projection& p = m_projections[n];
    p.length = static_cast<std::uint32_t>(length);
    p.terms.store(terms, std::memory_order_release);
    for (k = first; k < last; ++k) releaseUse(m_dependencies[k]);
    return true;
  }

  void prefetchPlaces(std::uint32_t n) const {
    for (std::size_t k = m_dependencyStart[n]; k < m_dependencyStart[n + 1]; ++k)
      __builtin_prefetch(&m_projections[m_dependencies[k]]);
  }
  void prefetchTerms(std::uint32_t n) const {
    __builtin_prefetch(m_projections[n].terms.load(std::memory_order_relaxed));
  }

  // Adds k times the projection of a node to the sum.
  void addProjection(std::uint32_t n, Scalar k, Sum& sum) const {
    const Projection& p = m_projections[n];
    sum.addScaled(p.terms.load(std::memory_order_relaxed), p.length, k);
  }

  // Sums chain i of `which` once its terms' projections are computed, and hands it to
  // take; false when stopped.
  template <typename Take>
  bool sumChain(std::size_t i, Sum& sum, std::vector<ChainType>& chains, const std::vector<std::size_t>& which,
                const Take& take, const std::atomic<bool>& failed) {
    const std::size_t first = m_termStart[i];
    const std::size_t last = m_termStart[i + 1];
    for (std::size_t t = first; t < last; ++t)
      if (!waitFor(m_projections[m_termNodes[t]], failed)) return false;
    ChainType& chain = chains[which[i]];
    std::size_t t = first;
    for (const auto& entry : chain) {
      // The terms of a projection a few terms on start loading (the projections are
      // spread over the table, and their first lines missed the cache).
      if (t + kAheadNodes < last) __builtin_prefetch(&m_projections[m_termNodes[t + kAheadNodes]]);
      if (t + kAhead < last) prefetchTerms(m_termNodes[t + kAhead]);
      addProjection(m_termNodes[t++], entry.second, sum);
    }
    for (t = first; t < last; ++t) releaseUse(m_termNodes[t]);
    ChainType projected;
    sum.drainInOrder([&](std::size_t terms) { projected.reserve(terms); },
                     [&](std::uint32_t s, Scalar x) { projected.append(m_survivorCells[s], x); });
    chain = ChainType();
    take(which[i], projected);
    return true;
  }

  static void prefetchRange(const typename Log::Terms& terms) {
    const char* const first = reinterpret_cast<const char*>(terms.bytesBegin());
    const char* const last = reinterpret_cast<const char*>(terms.bytesEnd());
    for (const char* at = first; at < last; at += 64) __builtin_prefetch(at);
  }
  void prefetchSlot(std::uint32_t code) const {
    if (!m_slots.empty()) __builtin_prefetch(&m_slots[home(code)]);
  }

  // The node of a cell by its code, kNone for a cell not reached yet.
  std::uint32_t find(std::uint32_t code) const {
    if (m_slots.empty()) return kNone;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = home(code);; at = (at + 1) & mask) {
      if (m_slots[at].node == kNone) return kNone;
      if (m_slots[at].code == code) return m_slots[at].node;
    }
  }
  // Numbers a cell not reached yet.
  void insert(Cell cell) {
    if (2 * (m_cells.size() + 1) > m_slots.size()) grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = home(cell.code);
    while (m_slots[at].node != kNone) at = (at + 1) & mask;
    m_slots[at] = Slot{cell.code, static_cast<std::uint32_t>(m_cells.size())};
    m_cells.push_back(cell);
  }
  // The dependencies of a face removed by record r: the other terms of its boundaryA.
  std::size_t dependencyCount(std::size_t r) const {
    const std::size_t terms = m_log.boundaryA(r).size();
    if (terms == 0) throw std::logic_error("ProjectionMemo: a removed face missing from its record");
    return terms - 1;
  }
  // kSelf, kZero or the record of a removed face, from the cell's record (-1 for none).
  int classify(int r) const {
    if (r < 0) return kSelf;
    const int recordDim = m_log.dim(static_cast<std::size_t>(r));
    if (recordDim == m_d) return kZero;
    if (recordDim == m_d + 1) return r;
    return kSelf;
  }

  // Cells by code: open addressing, a power of two, at most half full.
  struct Slot {
    std::uint32_t code = 0;
    std::uint32_t node = kNone;
  };
  std::size_t home(std::uint32_t code) const {
    return static_cast<std::size_t>((std::uint64_t{code} * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  void grow() {
    const std::size_t size = m_slots.empty() ? 1024 : 2 * m_slots.size();
    m_slots.assign(size, Slot{});
    m_shift = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --m_shift;
    const std::size_t mask = size - 1;
    for (std::size_t n = 0; n < m_cells.size(); ++n) {
      std::size_t at = home(m_cells[n].code);
      while (m_slots[at].node != kNone) at = (at + 1) & mask;
      m_slots[at] = Slot{m_cells[n].code, static_cast<std::uint32_t>(n)};
    }
  }

  const Log& m_log;
  int m_d;
  std::vector<Slot> m_slots;
  int m_shift = 64;
  // Per node: its cell, and its record when it is a removed face (else kSelf or kZero).
  std::vector<Cell> m_cells;
  std::vector<int> m_kind;
  // Per node, into m_dependencies: the nodes of the other cells of its record's boundaryA
  // (until every cell is reached, the code of a cell that had no node when found), in the
  // boundary's order.
  std::vector<std::size_t> m_dependencyStart;
  ChunkedArray<std::uint32_t> m_dependencies;
  // Per chain of `which`, into m_termNodes: the node of each term.
  std::vector<std::size_t> m_termStart;
  std::vector<std::uint32_t> m_termNodes;
  std::vector<Cell> m_survivorCells;
  std::unique_ptr<Projection[]> m_projections;  // per node
  std::vector<Term> m_selfTerms;  // per surviving cell, its projection
  const Term m_noTerm{};  // where the no terms of a cell removed as a are
  // The blocks' scratch, one per thread about, for the memo's life.
  mutable ScratchSumPool<Scratch> m_scratch;
};

#endif
