#ifndef VORREL_HOMOLOGY_CHAIN_TRANSPORT_H
#define VORREL_HOMOLOGY_CHAIN_TRANSPORT_H

#include <cstdint>
#include <utility>
#include <vector>

#include "homology/bit_rank_index.h"
#include "homology/chain.h"
#include "homology/cub_cell_set.h"
#include "homology/packed_cell.h"
#include "homology/reducible_complex.h"

// Carries chains between a cell set and its reduced complex by replaying the coreduction
// log and the algebraic log. The logs are indexed by cell once, so that a chain's cost
// follows the cells and records it touches (candidate records are visited in log order
// through a heap); the results equal those of walking every record.
template <int dim>
class ChainTransport {
 public:
  using Cell = PackedCell<dim>;
  using ChainType = Chain<Cell>;
  using CellSet = CubCellSet<dim>;
  using Complex = ReducibleFreeChainComplex<Cell>;

  ChainTransport() = default;
  // full: the set before coreduction; reduced: after it, with its log.
  ChainTransport(const CellSet& full, const CellSet& reduced, const Complex& complex);

  // Reduced-complex chain -> cubical chain of the full set.
  void restore(ChainType& chain) const;
  // Cubical chain of the full set -> chain of the reduced complex.
  void project(ChainType& chain) const;

 private:
  struct RecordCells {
    Cell a;
    Cell b;
  };
  RecordCells recordCells(int r) const;
  // Index of the coreduction record that removed a cell, -1 when it was not removed.
  int coreductionRecordOf(Cell cell) const;
  int algebraicRecordOf(Cell cell) const;
  Cell baseVertexOf(int record) const;

  void restoreAlgebraic(ChainType& chain) const;
  void restoreCoreduction(ChainType& chain) const;
  void projectCoreduction(ChainType& chain) const;
  void projectAlgebraic(ChainType& chain) const;

  const CellSet* m_full = nullptr;
  const CellSet* m_reduced = nullptr;
  const Complex* m_complex = nullptr;
  // Removed cells (full and not reduced) in bit order, and the record of each by rank.
  BitRankIndex m_removed;
  std::vector<int> m_recordByRank;
  std::vector<int> m_startRecords;  // log positions of the start records, ascending
  // Cells of the reduced set in bit order. By rank: the algebraic record whose a or b the
  // cell is, and (counted per cell, ascending) the records whose coboundaryB holds it.
  BitRankIndex m_kept;
  std::vector<int> m_algebraicRecordByRank;
  std::vector<std::uint32_t> m_coboundaryStart;  // per rank, into m_coboundaryRecords
  std::vector<int> m_coboundaryRecords;
  // Bit of a cell of the reduced set's box, -1 outside the box.
  std::int64_t keptBitOf(Cell cell) const;
  // The records whose coboundaryB holds g, ascending, as [first, last).
  std::pair<const int*, const int*> recordsMeeting(Cell g) const;
};

#endif
