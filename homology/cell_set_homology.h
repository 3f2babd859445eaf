#ifndef VORREL_HOMOLOGY_CELL_SET_HOMOLOGY_H
#define VORREL_HOMOLOGY_CELL_SET_HOMOLOGY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algebra/coefficients.h"
#include "homology/chain.h"
#include "homology/chain_store.h"
#include "homology/chain_transport.h"
#include "homology/complex_homology.h"
#include "homology/cref.h"
#include "homology/cub_cell_set.h"
#include "homology/matrix_chain_complex.h"
#include "homology/packed_cell.h"
#include "homology/packed_column_matrix.h"
#include "homology/reducible_complex.h"
#include "homology/sparse_column_matrix.h"

// The homology of one cell set, computed completely by the constructor: empty collar,
// coreduction, chain complex, algebraic reductions, extraction of the free generators,
// the Smith form of what is left, and the generators restored to cubical chains.
//
// A set that the caller knows to be its whole box, or that box shaved (a contractible
// set), is only coreduced, for the counts of the log: its homology is that of a point.
// The generator of grade 0 is the set's first cell, the vertex where the coreduction
// starts: its edges are the first cells the coreduction visits and each goes with its
// other end, so the reductions leave that vertex alone, and restoring keeps it. The log
// gets the same lines, the algebraic reductions' pairs counted as reducing the cells the
// coreduction leaves to that one: (cells - 1) / 2. Such an object is a source of inclusion
// matrices, and their target through wholeBoxInclusionMatrices; it cannot restore or
// project chains.
template <int dim>
class CubCellSetHomology {
 public:
  using Cell = PackedCell<dim>;
  using CellSet = CubCellSet<dim>;
  using ChainType = Chain<Cell>;
  using ChainTable = ChainStore<Cell, typename ChainType::Scalar>;
  using Complex = ReducibleFreeChainComplex<Cell>;
  using MatrixComplex = MatrixChainComplex<Cell>;
  using Homology = ComplexHomology<MatrixComplex>;

  // Collars and coreduces the given set in place (it stays shared with m_reducedSet, but
  // for a whole box).
  CubCellSetHomology(const CRef<CellSet>& set, bool restore, bool wholeBox = false);
  // The same up to the generators, which restoreGenerators makes.
  struct RestoreLater {};
  CubCellSetHomology(const CRef<CellSet>& set, RestoreLater, bool wholeBox = false);
  CubCellSetHomology(const CubCellSetHomology&) = delete;
  CubCellSetHomology& operator=(const CubCellSetHomology&) = delete;

  // Restores the generators of an object made to restore later: the generators, log lines
  // and state that the constructor leaves with restore true, but that restoreChain may not
  // be called after. It writes only the restored generators and the index of the algebraic
  // log that restoring reads, which matrices into this object (CrbIncHom with it as the
  // target) never read, so those may be made on another thread meanwhile.
  void restoreGenerators();

  // Number of free generators of dimension k (k >= 0).
  int bettiNumber(int k) const;
  // True when the set was given as its whole box (shaved or not).
  bool wholeBox() const { return m_wholeBox; }

  // A chain of the reduced complex -> a homologous cubical chain of the set (see
  // restoreGenerators).
  void restoreChain(ChainType& chain) const;
  // A cubical chain of the set -> the chain of the reduced complex standing for its class.
  void projectChain(ChainType& chain) const;
  // The chains projected as by projectChain, the cells' projections shared between them;
  // take(c, projection) gets each projection (see ChainTransport::projectEach).
  void projectChains(const ChainTable& chains, const typename ChainTransport<dim>::ChainSink& take) const;
  // Frees the scratch that restoring and projecting keep between chains; call it once a
  // loop of them is over.
  void releaseTransportScratch() const { m_transport.releaseScratch(); }
  std::size_t transportScratchSums() const { return m_transport.scratchSums(); }

  // Frees what only restoring and projecting need (the sets, the reduced complex, the
  // logs and the reduced generators). The Betti numbers and the restored generators
  // stay: the object can still be the source of inclusion matrices, not their target.
  void releaseReduction();
  // Frees the restored generators once no more matrices are made from them: the Betti
  // numbers stay, and the object is a source of matrices no more.
  void releaseGenerators();

  CRef<CellSet> m_fullSet;     // collared copy taken before any reduction
  CRef<CellSet> m_reducedSet;  // the caller's set, coreduced, with its log
  CRef<Complex> m_complex;     // reduced complex with its algebraic log
  CRef<Homology> m_homology;   // Smith-form homology of what was left (default: none)
  // Per dimension: the generators as cubical chains (restored, packed: they stay with the
  // level until it is the source of the next level's matrices) and as reduced chains.
  std::vector<ChainTable> m_generators;
  std::vector<std::vector<ChainType>> m_reducedGenerators;

 private:
  // Prints the coreduction's lines; returns the number of cells it leaves.
  static std::int64_t coreduce(CellSet& cells);
  // The reductions, the Smith form and the unrestored generators of the coreduced set.
  void reduce(const CRef<CellSet>& set);
  // The generator of a point, for a whole box whose coreduction left `left` cells.
  void pointGenerators(const CellSet& cells, std::int64_t left);
  // Packs the reduced generators into m_generators, restored to cubical chains or not.
  void packGenerators(bool restore);

  bool m_wholeBox;
  ChainTransport<dim> m_transport;
  std::vector<std::size_t> m_generatorCounts;  // per dimension, of m_generators as packed
};

using InclusionMatrix = SparseColumnMatrix<Coefficients::Scalar>;
using PackedInclusionMatrix = PackedColumnMatrix<Coefficients::Scalar>;

// One matrix per grade of the map induced in homology by the inclusion of the source's
// set in the target's (same box): a row per target generator, a column per source
// generator. Throws a std::string when the target's cells exceed the code range.
template <int dim>
CRef<std::vector<InclusionMatrix>> CrbIncHom(const CubCellSetHomology<dim>& source,
                                             const CubCellSetHomology<dim>& target);
// The same matrices packed, as they are made: what the levels of a run keep.
template <int dim>
std::vector<PackedInclusionMatrix> packedInclusionMatrices(const CubCellSetHomology<dim>& source,
                                                           const CubCellSetHomology<dim>& target);

#endif
