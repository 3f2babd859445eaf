#include "homology/cell_set_homology.h"

#include <cstdint>
#include <iostream>
#include <string>

#include "homology/reduction_factor.h"
#include "run/parallel.h"
#include "run/run_support.h"

template <int dim>
CubCellSetHomology<dim>::CubCellSetHomology(const CRef<CellSet>& set, bool restore, bool wholeBox)
    : CubCellSetHomology(set, RestoreLater(), wholeBox) {
  // Chains may be restored later too.
  if (!m_wholeBox) m_transport.indexForRestoring();
  packGenerators(restore);
}

template <int dim>
CubCellSetHomology<dim>::CubCellSetHomology(const CRef<CellSet>& set, RestoreLater, bool wholeBox)
    : m_homology(new Homology), m_wholeBox(wholeBox) {
  CellSet& cells = set();
  cells.addEmptyCollar();
  if (wholeBox) {
    pointGenerators(cells, coreduce(cells));
  } else {
    m_fullSet = CRef<CellSet>(new CellSet(cells, false));
    coreduce(cells);
    reduce(set);
  }
}

template <int dim>
std::int64_t CubCellSetHomology<dim>::coreduce(CellSet& cells) {
  const std::int64_t before = cells.cardinality();
  fcout << "Reduction starting with " << before << " cells" << std::endl;
  Stopwatch step;
  fcout << "Starting free coface collapses." << std::endl;
  cells.coReduceCompactSet();
  const std::int64_t after = cells.cardinality();
  fcout << "  coReduceCompactSet reduced to " << after << " cells.\n";
  fcout << "  * * * Reduction factor is " << reductionFactor(before, after) << "% * * * \n";
  fcout << "Reduced in " << step << " to " << cells.cardinality() << " cells.\n";
  return after;
}

template <int dim>
void CubCellSetHomology<dim>::reduce(const CRef<CellSet>& set) {
  m_reducedSet = set;
  m_complex = CRef<Complex>(new Complex(set(), 1));
  Stopwatch step;
  const int pairs = m_complex().algebraicReductions();
  fcout << "Algebraic reductions (KMS) of " << pairs << " pairs in " << step << std::endl;

  std::vector<std::vector<Cell>> freeGenerators;
  const bool nothingLeft = m_complex().extractFreeGenerators(freeGenerators);
  const int lastFree = static_cast<int>(freeGenerators.size()) - 1;
  int smithTop = 0;
  if (!nothingLeft) {
    CRef<MatrixComplex> matrices(new MatrixComplex);
    m_complex().matrixForm(matrices());
    Stopwatch smith;
    m_homology = homologyBySmithForm(matrices);
    consoleOnly() << "Smith took " << smith << std::endl;
    smithTop = m_homology().topDim;
  }

  m_complex().releaseGenerators();

  const int top = smithTop > lastFree ? smithTop : lastFree;
  m_reducedGenerators.resize(static_cast<std::size_t>(top + 1));
  for (int i = 0; i <= top; ++i) {
    const std::size_t li = static_cast<std::size_t>(i);
    if (i < smithTop) {
      std::vector<int> orders;
      const auto& group = m_homology().groups[li];
      group.generatorChains(m_reducedGenerators[li], orders);
    }
    if (i < lastFree) {
      // Held until the level's matrices are made: no room beyond the generators.
      m_reducedGenerators[li].reserve(m_reducedGenerators[li].size() + freeGenerators[li].size());
      for (const Cell& g : freeGenerators[li]) m_reducedGenerators[li].emplace_back(g);
    }
  }

  m_transport = ChainTransport<dim>(m_fullSet(), m_reducedSet(), m_complex(), INT8_MAX,
                                    ChainTransport<dim>::Restoring::later);
}

// The algebraic reductions of a contractible complex pair every cell but the start vertex:
// over Z2 every non-zero coefficient is a unit; over the integers, pairs of the top
// dimension merge cells of a full-dimensional grid, whose boundaries keep unit
// coefficients, and pairs of edges contract a graph, which keeps them too; the squares of
// 3-D are the one stage without that argument, where the count was checked against the
// reductions on smooth and noise images. The generators have the shape that the
// reductions give a set: an entry per dimension 0 .. dim.
template <int dim>
void CubCellSetHomology<dim>::pointGenerators(const CellSet& cells, std::int64_t left) {
  Stopwatch step;
  fcout << "Algebraic reductions (KMS) of " << (left - 1) / 2 << " pairs in " << step << std::endl;
  m_reducedGenerators.assign(static_cast<std::size_t>(dim + 1), {});
  // The start vertex is the first cell of the set and stays through the coreduction.
  const BitmapT::Word* words = cells.words();
  const std::int64_t length = cells.getLength();
  for (std::int64_t w = 0; w < length; ++w) {
    if (words[w] == 0) continue;
    m_reducedGenerators[0].emplace_back(cells.cellOfBit(w * 32 + BitmapT::lowestSetBit(words[w])));
    break;
  }
}

// Restored chains are packed one by one as they come: the unpacked ones are the
// largest item of a level of a noisy image, packed they take a fraction of that.
template <int dim>
void CubCellSetHomology<dim>::packGenerators(bool restore) {
  m_generators.clear();
  m_generators.reserve(m_reducedGenerators.size());
  m_generatorCounts.clear();
  if (!restore) {
    for (const std::vector<ChainType>& chains : m_reducedGenerators) {
      m_generators.emplace_back(chains);
      m_generatorCounts.push_back(chains.size());
    }
    return;
  }
  Stopwatch total;
  for (const std::vector<ChainType>& reduced : m_reducedGenerators) {
    const int i = static_cast<int>(m_generators.size());
    Stopwatch perDimension;
    typename ChainTable::Builder packed(reduced.size());
    // Each chain is restored alone (the transport's const members may run on any thread).
    // A point's generator is a cell of the set already.
    parallelFor(reduced.size(), [&](std::size_t c) {
      ChainType chain = reduced[c];
      if (!m_wholeBox) restoreChain(chain);
      packed.pack(c, chain);
    });
    m_generators.push_back(packed.finish());
    m_generatorCounts.push_back(reduced.size());
    const int count = static_cast<int>(reduced.size());
    const double seconds = perDimension.worldTime();
    // A dimension without chains reports 0 rather than a division by zero.
    const double perChain = count > 0 ? seconds / static_cast<double>(count) : 0.0;
    fcout << "   >>> Restored " << count << " chains in " << perChain << " sec per chain" << std::endl;
    fcout << "   >>> Restoring in dim " << i << " took " << perDimension << std::endl;
  }
  if (!m_wholeBox) releaseTransportScratch();
  consoleOnly() << "Restoring took " << total << std::endl;
}

// The restore index is there only while the generators are restored: the matrices into
// this level, made before or meanwhile, never read it. It holds all that restoring reads of
// the log's coboundaries, which then go as soon as it is built (on a noisy level hundreds of
// megabytes). A restore that failed and runs again has the index it built.
template <int dim>
void CubCellSetHomology<dim>::restoreGenerators() {
  if (m_wholeBox) {
    packGenerators(true);
    return;
  }
  if (!m_transport.indexedForRestoring()) m_transport.indexForRestoring();
  m_complex().releaseLogCoboundaries();
  packGenerators(true);
  m_transport.releaseRestoreIndex();
}

template <int dim>
int CubCellSetHomology<dim>::bettiNumber(int k) const {
  const Homology& homology = m_homology();
  int result = 0;
  int smithChains = 0;
  if (k <= homology.topDim) {
    const auto& group = homology.groups[static_cast<std::size_t>(k)];
    result += group.rank;
    // Smith chains head the list only below the top dimension (see the constructor).
    if (k < homology.topDim) smithChains = group.generators.numberOfColumns();
  }
  if (k < static_cast<int>(m_generatorCounts.size()))
    result += static_cast<int>(m_generatorCounts[static_cast<std::size_t>(k)]) - smithChains;
  return result;
}

// Rewrites the chain in place, undoing the algebraic reductions first and then the coreduction.
// Not usable after releaseReduction().
template <int dim>
void CubCellSetHomology<dim>::restoreChain(ChainType& chain) const {
  m_complex();
  m_reducedSet();
  m_transport.restore(chain);
}

template <int dim>
void CubCellSetHomology<dim>::projectChain(ChainType& chain) const {
  m_reducedSet();
  m_complex();
  m_transport.project(chain);
}

template <int dim>
void CubCellSetHomology<dim>::projectChains(const ChainTable& chains,
                                           const typename ChainTransport<dim>::ChainSink& take) const {
  m_reducedSet();
  m_complex();
  m_transport.projectEach(chains.size(), [&](std::size_t c, ChainType& chain) { chains.decode(c, chain); }, take);
}

template <int dim>
void CubCellSetHomology<dim>::releaseReduction() {
  // The transport holds plain pointers to the reduced set and the complex, so it is reset before
  // they are let go.
  m_transport = ChainTransport<dim>();
  m_complex = CRef<Complex>();
  m_reducedSet = CRef<CellSet>();
  m_fullSet = CRef<CellSet>();
  // Assigning a new vector gives the memory back, whereas clear() would keep the outer capacity.
  m_reducedGenerators = std::vector<std::vector<ChainType>>();
}

template <int dim>
void CubCellSetHomology<dim>::releaseGenerators() {
  m_generators = std::vector<ChainTable>();
}

// The member templates are defined in this source file, so other sources can link only against the
// dimensions instantiated here.
template class CubCellSetHomology<2>;
template class CubCellSetHomology<3>;
