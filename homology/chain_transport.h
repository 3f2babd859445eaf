#ifndef VORREL_HOMOLOGY_CHAIN_TRANSPORT_H
#define VORREL_HOMOLOGY_CHAIN_TRANSPORT_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cubical/box_limits.h"
#include "homology/bit_rank_index.h"
#include "homology/chain.h"
#include "homology/cub_cell_set.h"
#include "homology/offset_lists.h"
#include "homology/packed_cell.h"
#include "homology/reducible_complex.h"
#include "homology/scratch_pool.h"
#include "homology/share_queue.h"
#include "homology/sparse_accumulator.h"

// Carries chains between a cell set and its reduced complex by replaying the coreduction
// log and the algebraic log. The logs are indexed by cell once, so that a chain's cost
// follows the cells and records it touches (candidate records are visited in log order
// through a heap); the results equal those of walking every record.
//
// The const members may run on several threads at once: each call leases its own scratch
// sum from the transport, which frees them with itself.
template <int dim>
class ChainTransport {
 public:
  using Cell = PackedCell<dim>;
  using ChainType = Chain<Cell>;
  using CellSet = CubCellSet<dim>;
  using Complex = ReducibleFreeChainComplex<Cell>;

  // Whether the index that only restore() reads is built with the transport, or later.
  enum class Restoring { now, later };

  ChainTransport() = default;
  // full: the set before coreduction; reduced: after it, with its log. The coefficients of
  // the log's coboundaries up to inlineCoefficients in magnitude (at most INT8_MAX) are
  // indexed by cell; the others are kept in a table beside, by record.
  ChainTransport(const CellSet& full, const CellSet& reduced, const Complex& complex,
                 int inlineCoefficients = INT8_MAX, Restoring restoring = Restoring::now);

  // The restore index: per kept cell, the records whose coboundaryB holds it (on a noisy
  // level hundreds of megabytes, which projecting never reads). It holds all that restoring
  // reads of the log's coboundaries, which may go once it is built. Built by the
  // constructor or by indexForRestoring, freed by releaseRestoreIndex; neither may run with
  // a restore, but both may run while chains are projected.
  void indexForRestoring();
  void releaseRestoreIndex();
  bool indexedForRestoring() const { return m_indexedForRestoring; }

  // Reduced-complex chain -> cubical chain of the full set; throws std::logic_error
  // without the restore index.
  void restore(ChainType& chain) const;
  // Cubical chain of the full set -> chain of the reduced complex.
  void project(ChainType& chain) const;
  // Sets `chain` (given empty) to chain c of those to project; called from any thread.
  using ChainSource = std::function<void(std::size_t c, ChainType& chain)>;
  // Takes the projection of chain c (to move from); called once per chain, from any thread.
  using ChainSink = std::function<void(std::size_t c, ChainType& projection)>;
  // The chains 0 .. count-1 of `chainAt` projected as by project(), in parallel, each
  // handed to `take` when it is done: a caller that keeps less than the chains never
  // holds them all. The projection of each cell that they reach through the algebraic log
  // is computed once for all of them.
  void projectEach(std::size_t count, const ChainSource& chainAt, const ChainSink& take) const;
  // Frees the scratch sums kept for later calls; no call may be running.
  void releaseScratch() const { m_scratch->clear(); }
  // Number of scratch sums kept for later calls.
  std::size_t scratchSums() const { return m_scratch->size(); }

  // What a loop of calls holds per thread that ran it, between its calls and until
  // releaseScratch: one scratch sum and its queue. A call in progress holds at most
  // scratchBytesPerTerm more per term of its sums (about the cells of its result), and
  // its queue a share per record that each cell set meets.
  static constexpr std::size_t scratchBytesPerThread =
      SparseAccumulator<Cell, typename ChainType::Scalar>::maxHeldBytes +
      ShareQueue<typename ChainType::Scalar>::maxHeldBytes;
  static constexpr std::size_t scratchBytesPerTerm =
      SparseAccumulator<Cell, typename ChainType::Scalar>::maxBytesPerTerm;

 private:
  using Scalar = typename ChainType::Scalar;
  // Per face b of a pair record (by rank among those faces): the record's index among the
  // pair records times 2 dim, plus the direction of its removed cell a from b (2 k, plus 1
  // when a is b + e_k). Entries order as their records do, and a replay finds a without
  // reading the record.
  static constexpr std::uint32_t directions = 2 * dim;
  // The cells of the largest box and their bit indices fit 32 bits: the counts and ranks of
  // the rank indices, and the indices of the sums (cells are summed by bit). A pair record
  // removes two cells, so there are at most half as many pair records as cells.
  static_assert(maxCellBitIndex<dim>() < std::int64_t{SparseAccumulator<Cell, int>::noIndex},
                "bit indices of the largest box fit the sums' 32-bit indices");
  static_assert(std::int64_t{directions} * ((maxCellBitIndex<dim>() + 2) / 2) <= std::int64_t{UINT32_MAX},
                "face entries of the largest box fit 32 bits");

  struct RecordBits {
    std::int64_t a;
    std::int64_t b;
  };
  // A start record: its vertex, and the number of pair records before it.
  struct Start {
    std::uint32_t pairsBefore;
    Cell vertex;
  };
  RecordBits recordBits(int r) const;
  Cell startVertex(const typename CellSet::Pair& start) const;
  // The start vertex of the part that the pair record of that index belongs to.
  Cell baseVertexOf(std::uint32_t pair) const;
  std::int64_t bitOf(Cell cell) const;
  // Whether a cell of the box was removed by the coreduction (as a or b of a pair).
  bool removed(std::int64_t bit) const {
    return ((m_removed[static_cast<std::size_t>(bit >> 5)] >> (bit & 31)) & 1u) != 0;
  }
  // Rank among the kept cells of a cell of any box, -1 when it is not kept.
  std::int64_t keptRankOf(Cell cell) const;
  int algebraicRecordOf(Cell cell) const;

  void restoreAlgebraic(ChainType& chain) const;
  void restoreCoreduction(ChainType& chain) const;
  ChainType projectedByCoreduction(const ChainType& chain) const;

  using Sum = SparseAccumulator<Cell, Scalar>;
  // What a call leases: the sum of its chain, and the queue of the algebraic log's shares
  // (kept with the sum, so that a chain's queue allocates nothing once the loop runs).
  struct Scratch {
    Sum terms;
    ShareQueue<Scalar> shares;
  };
  using ScratchPool = ScratchSumPool<Scratch>;
  using ScratchLease = ScratchSumLease<Scratch>;

  std::unique_ptr<ScratchPool> m_scratch = std::make_unique<ScratchPool>();
  const CellSet* m_reduced = nullptr;
  const Complex* m_complex = nullptr;
  std::int64_t m_bitStep[dim] = {};
  int m_axisSize[dim] = {};
  // The faces b of the pair records in bit order, and the entry of each by rank: a table
  // of half the removed cells at most, which the replay reads in place of one per cell of
  // the full set. The cells removed, one bit each (the full set is the kept and the removed
  // cells).
  BitRankIndex m_faces;
  std::vector<std::uint32_t> m_faceEntry;
  std::vector<BitRankIndex::Word> m_removed;
  std::vector<Start> m_starts;  // in log order
  // A record whose coboundaryB holds a cell, with the cell's coefficient there; packed
  // into 5 bytes (an entry per term of the log's coboundaries). A coefficient not kept
  // inline is in the record's list of m_wideCoefficients.
#pragma pack(push, 1)
  struct Incidence {
    int record;
    std::int8_t coefficient;  // noCoefficient: look it up
  };
#pragma pack(pop)
  static constexpr std::int8_t noCoefficient = INT8_MIN;
  Scalar coefficientIn(const Incidence& incidence, Cell cell) const;
  // Fills m_wideStart and m_wideCoefficients, by the blocks of records of the index.
  void indexWideCoefficients(std::size_t blocks, std::size_t recordsPerBlock, int limit);

  // Cells of the reduced set in bit order. By rank: the algebraic record whose a or b the
  // cell is, and (counted per cell, ascending) the records whose coboundaryB holds it.
  BitRankIndex m_kept;
  std::vector<int> m_algebraicRecordByRank;
  OffsetLists<Incidence, std::uint32_t> m_coboundaryRecords;
  // Per algebraic record: its cell a, and the places of a's list among the records'
  // incidences, so that a restore setting a reads neither the record nor a rank index.
  struct RecordTarget {
    Cell a;
    std::uint32_t first;
    std::uint32_t last;
  };
  std::vector<RecordTarget> m_targets;
  // Per record in order (from m_wideStart[r] to m_wideStart[r + 1]; both empty where every
  // coefficient is inline), the terms of its coboundaryB whose coefficients are not inline,
  // ascending: on a noisy 3-D level a tenth of the terms. Reading them from the log's
  // chains, which are decoded in order, took half of the restoring's time more.
  struct WideCoefficient {
    Cell cell;
    Scalar value;
  };
  std::vector<std::uint32_t> m_wideStart;
  std::vector<WideCoefficient> m_wideCoefficients;
  int m_inlineCoefficients = INT8_MAX;
  bool m_indexedForRestoring = false;
};

#endif
