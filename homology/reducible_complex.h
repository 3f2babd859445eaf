#ifndef VORREL_HOMOLOGY_REDUCIBLE_COMPLEX_H
#define VORREL_HOMOLOGY_REDUCIBLE_COMPLEX_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "algebra/coefficients.h"
#include "homology/algebraic_log.h"
#include "homology/bit_rank_index.h"
#include "homology/chain.h"
#include "homology/chain_column.h"
#include "homology/cub_cell_set.h"
#include "homology/matrix_chain_complex.h"
#include "homology/pivot_elimination.h"
#include "run/large_block_allocator.h"

// A free chain complex over generators G (packed cells), keeping per dimension the
// boundary and coboundary of every generator, reduced pair by pair over units.
//
// Generators of one dimension are a sorted vector with per-generator chains and a
// presence flag: the same order and lookups as ordered maps, since generators are only
// ever removed after construction. A complex built from a cell set finds the slot of a
// cell through the rank of its bit among the set's cells; one built from a table uses
// binary search.
//
// Built from a cell set, the boundaries of a dimension d and the coboundaries of d - 1
// come from the grid only when they are first needed: when the pairs of dimension d are
// reduced (from the top down), or read. Until then the reductions above leave them as the
// grid gives them among the generators present, so the chains are the same, and a 3-D
// level holds the chains of two dimensions at a time instead of all four (up to a fifth
// less at the peak of smooth 3-D images on one thread).
template <typename G>
class ReducibleFreeChainComplex {
 public:
  using Scalar = Coefficients::Scalar;
  using ChainType = Chain<G>;
  using ReductionLog = AlgebraicLog<G>;
  // Per dimension, the generators with their boundaries, in ascending order.
  using BoundaryTable = std::vector<std::vector<std::pair<G, ChainType>>>;

  // The complex of the cells of a cell set (boundaries from the cubical grid).
  ReducibleFreeChainComplex(const CubCellSet<G::embeddingDimension>& cells, int keepReductions);
  // A complex given by its boundaries: entry d lists the generators of dimension d with
  // their boundaries (faces that are not generators of dimension d - 1 are dropped).
  ReducibleFreeChainComplex(const BoundaryTable& boundaries, int keepReductions);

  // Number of dimension entries - 1 (-1 for a complex without entries).
  int topDimension() const { return static_cast<int>(m_dims.size()) - 1; }

  // Reduces every pair over a unit; the log of a complex that keeps its reductions is
  // complete when this returns.
  int algebraicReductions();
  // A dimension's reductions go left-looking once the updates of a window of `pairs` pairs
  // merged more than `termsPerPair` terms per pair (the results are the same either way).
  void setLeftLookingSwitch(int pairs, std::size_t termsPerPair) {
    m_switchWindow = pairs;
    m_switchTermsPerPair = termsPerPair;
  }
  // While no boundary is kept, the left-looking reductions take the rows of one batch of
  // pairs while they bring up to date the boundaries of the next `generators` generators
  // (0: one pair after the other; 2048 by default). The results are the same either way.
  void setSideBySideBatch(int generators) { m_sideBySideBatch = generators; }
  // Per side of those batches, the helpers that eliminate rows and columns ahead of it
  // (6 by default; none under a thread limit of one). The results are the same either way.
  void setAheadHelpers(int helpers) { m_aheadHelpers = helpers; }
  // Moves every generator without boundary and coboundary into out[d]; true when
  // nothing is left.
  bool extractFreeGenerators(std::vector<std::vector<G>>& out);
  // Fills a matrix form of what is left into the caller's storage.
  void matrixForm(MatrixChainComplex<G>& out);

  // The generators of dimension d still present, ascending.
  std::vector<G> generators(int d) const;
  // Boundary and coboundary of a present generator (built from the grid when first read).
  const ChainType& boundary(int d, const G& g);
  const ChainType& coboundary(int d, const G& g);

  const ReductionLog& reductions() const { return m_reductions; }

  // Frees the generators with their chains and the cell look-up, keeping the log: once
  // the homology is taken, replaying chains through the reductions reads only the log.
  // The complex then has no dimensions.
  void releaseGenerators();
  // Frees the coboundaries of the log's records, once what reads them is indexed. It may run
  // while chains are projected: the projections read only AlgebraicLog::boundaryA and dim.
  void releaseLogCoboundaries() { m_reductions.releaseCoboundaries(); }

 private:
  // The generators of dimension 0 have no boundaries and those of the top dimension no
  // coboundaries. Built from a cell set, a dimension whose lower (upper) neighbour has few
  // cells holds boundaries (coboundaries) only for the cofaces (faces) of those cells.
  struct Dimension {
    std::vector<G> keys;
    ChainColumn<ChainType> boundaries;
    ChainColumn<ChainType> coboundaries;
    std::vector<char> present;
    std::size_t presentCount = 0;
    // Its boundaries and the coboundaries one dimension lower hold their chains.
    bool chainsBuilt = false;
  };
  static constexpr int embedding = G::embeddingDimension;

  // Slot of g among the generators of dimension d; -1 when g never was one.
  int indexOf(int d, const G& g) const;
  // Built from a cell set: the boundaries of dimension d and the coboundaries of d - 1,
  // among the generators present, unless they were built already.
  // A failed allocation there is the constructor's "Memory request ..." failure.
  void buildCellChains(int d);
  void fillCellChains(Dimension& upper, Dimension& lower, int d);
  void buildAllChains();
  // The pairs of dimension d (generators of d with faces in d - 1) in the order described
  // at algebraicReductions.
  int reduceDimension(int d);
  // Reduces the pair (a, b): a of dimension d at index ia, b in its boundary, updating
  // every chain that holds a or b. Generators below scanEnd whose boundary gains a unit go
  // to the min-heap behindScan. Returns the number of terms the updates merged.
  std::size_t reducePair(int d, int ia, const G& b, int scanEnd, std::vector<int>& behindScan);
  // The rest of the pairs of dimension d from the scan position on, each chain brought up
  // to date only when it is needed (see reducible_complex.cpp).
  int reduceLeftLooking(int d, int scanEnd, std::vector<int>& behindScan);
  // Marks a present generator absent; false when it was absent.
  bool markAbsent(int d, int index);
  void erase(int d, int index);
  // Erases the pair (a, b) at ia and ib but, when the log is kept, leaves the two chains
  // of the record in their slots until the log is written.
  void retirePair(int d, int ia, int ib);
  // Moves the chains of the pairs retired since the last call into the log, in the order of
  // reduction; the last call frees the room of the retired pairs and factors.
  void writeLog(bool last);
  // Frees the chains that no reduction below dimension d reads again.
  void releaseSpentChains(int d);
  ChainType& boundaryAt(int d, const G& g);
  ChainType& coboundaryAt(int d, const G& g);

  std::vector<Dimension> m_dims;
  // Built from a cell set: its cells in bit order, the slot of each by rank, the bit
  // distance of one step along each axis and the cell box.
  BitRankIndex m_cellIndex;
  std::vector<int> m_slotByRank;
  std::int64_t m_bitStep[embedding] = {};
  int m_axisSize[embedding] = {};
  bool m_keepReductions;
  int m_switchWindow = 4096;
  std::size_t m_switchTermsPerPair = 2000;
  int m_sideBySideBatch = 2048;
  int m_aheadHelpers = 6;
  // Items a helper may work ahead of its side: the pivots taken within them are what the
  // side still eliminates itself. On noisy 3-D levels a side waited for its helpers a third
  // of its time with 64; with 256 (and blocks of 4 items, see EliminationAhead) their
  // reductions took 5% less.
  static constexpr std::size_t aheadWindow = 256;
  // Pairs reduced and not yet written to the log: dimension of a and the slots of a and b,
  // or (ia = -1) the index of the pair among the factors of dimension d.
  struct RetiredPair {
    int ia;
    int ib;
    int d;
  };
  // On cache lines of its own: the rows of the left-looking reductions append to it on one
  // thread while the columns read the members above on another.
  alignas(64) std::vector<RetiredPair, LargeBlockAllocator<RetiredPair>> m_retired;
  // Per dimension, the pairs reduced left-looking with their chains, until the log is written.
  std::vector<PivotFactors<Scalar>> m_factors;
  ReductionLog m_reductions;
};

#endif
