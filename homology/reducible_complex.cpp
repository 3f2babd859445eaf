#include "homology/reducible_complex.h"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

#include "algebra/coefficient_arithmetic.h"
#include "homology/elimination_ahead.h"
#include "homology/pivot_elimination.h"
#include "run/loop_threads.h"
#include "run/parallel.h"
#include "run/platform.h"

namespace {

// What a failed allocation while the complex is built becomes.
constexpr const char* outOfMemoryMessage = "Memory request for ReducibleFreeChainComplex from set<GeneratorType2> failed";

}  // namespace

// Presence is not checked, so a removed generator still has an index. Complexes built from a table
// have no cell index and search the sorted keys; cubical ones turn the coordinates into a bit and
// its rank into a slot. d must be an existing dimension.
template <typename G>
inline int ReducibleFreeChainComplex<G>::indexOf(int d, const G& g) const {
  const Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  if (m_cellIndex.empty()) {
    auto it = std::lower_bound(dimension.keys.begin(), dimension.keys.end(), g);
    return it != dimension.keys.end() && *it == g ? static_cast<int>(it - dimension.keys.begin())
                                                  : -1;
  }
  // A slot counts only within the cell's own dimension, so for another d it would name an
  // unrelated generator.
  if (g.dimension() != d) return -1;
  std::int64_t bit = 0;
  for (int i = 0; i < embedding; ++i) {
    const int x = g.coordinate(i);
    // A coordinate past the axis would otherwise run into the bits of the next row.
    if (x >= m_axisSize[i]) return -1;
    bit += m_bitStep[i] * x;
  }
  std::uint32_t rank = 0;
  return m_cellIndex.find(bit, rank) ? m_slotByRank[rank] : -1;
}

// A dimension's boundaries can have terms only where a coface of a cell one dimension
// lower is (the reductions add terms only to chains that have some), its coboundaries only
// where a face of a cell one dimension higher is. Where those cells are few against this
// dimension's (after the coreduction, the vertices), only the cells they can reach get chains.
// The chains come from the grid, face by face in ascending code order, and appending keeps
// every coboundary sorted too.
template <typename G>
void ReducibleFreeChainComplex<G>::buildCellChains(int d) {
  Dimension& upper = m_dims[static_cast<std::size_t>(d)];
  Dimension& lower = m_dims[static_cast<std::size_t>(d - 1)];
  if (upper.chainsBuilt) return;
  try {
    fillCellChains(upper, lower, d);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(outOfMemoryMessage);
  }
  upper.chainsBuilt = true;
}

template <typename G>
void ReducibleFreeChainComplex<G>::fillCellChains(Dimension& upper, Dimension& lower, int d) {
  // Listed slots cost their chain and 4 bytes against a chain per slot.
  auto few = [](std::size_t reach, std::size_t n) { return reach < n / 8; };
  auto slotsNear = [&](const std::vector<G>& cells, bool cofaces) {
    std::vector<std::uint32_t> slots;
    for (const G g : cells) {
      std::int64_t bit = 0;
      for (int i = 0; i < embedding; ++i) bit += m_bitStep[i] * g.coordinate(i);
      for (int i = 0; i < embedding; ++i) {
        if (g.isOdd(i) == cofaces) continue;
        const int x = g.coordinate(i);
        std::uint32_t rank = 0;
        if (x > 0 && m_cellIndex.find(bit - m_bitStep[i], rank)) slots.push_back(static_cast<std::uint32_t>(m_slotByRank[rank]));
        if (x + 1 < m_axisSize[i] && m_cellIndex.find(bit + m_bitStep[i], rank))
          slots.push_back(static_cast<std::uint32_t>(m_slotByRank[rank]));
      }
    }
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
  };
  if (few(lower.keys.size() * static_cast<std::size_t>(2 * (embedding - d + 1)), upper.keys.size()))
    upper.boundaries.allocateFor(slotsNear(lower.keys, true));
  else
    upper.boundaries.allocateAll(upper.keys.size());
  if (few(upper.keys.size() * static_cast<std::size_t>(2 * d), lower.keys.size()))
    lower.coboundaries.allocateFor(slotsNear(upper.keys, false));
  else
    lower.coboundaries.allocateAll(lower.keys.size());

  for (std::size_t j = 0; j < upper.keys.size(); ++j) {
    if (!upper.present[j]) continue;
    const G g = upper.keys[j];
    int oddAxes[embedding];
    int odd = 0;
    std::int64_t bit = 0;
    for (int i = 0; i < embedding; ++i) {
      bit += m_bitStep[i] * g.coordinate(i);
      if (g.isOdd(i)) oddAxes[odd++] = i;
    }
    // No face is removed before the pairs of its cofaces' dimension: every face is present.
    auto addFace = [&](std::int64_t faceBit, G face, int sign) {
      if (!m_cellIndex.contains(faceBit)) return;
      const int f = m_slotByRank[m_cellIndex.rank(faceBit)];
      upper.boundaries[j].append(face, Scalar(sign));
      lower.coboundaries[static_cast<std::size_t>(f)].append(g, Scalar(sign));
    };
    // Per odd axis in ascending order, -w at the lower face and +w at the upper one,
    // w alternating from +1. In code order the lower faces come first, highest axis
    // first, then the upper faces from the lowest axis.
    for (int k = odd - 1; k >= 0; --k) {
      const int i = oddAxes[k];
      addFace(bit - m_bitStep[i], g.lower(i), k % 2 == 0 ? -1 : 1);
    }
    for (int k = 0; k < odd; ++k) {
      const int i = oddAxes[k];
      // Only a box of even size has an odd cell on its last coordinate.
      if (g.coordinate(i) + 1 >= m_axisSize[i]) continue;
      addFace(bit + m_bitStep[i], g.upper(i), k % 2 == 0 ? 1 : -1);
    }
  }
}

template <typename G>
void ReducibleFreeChainComplex<G>::buildAllChains() {
  for (int d = topDimension(); d >= 1; --d) buildCellChains(d);
}

// One pass over the set's words in bit order (ascending codes) counts the cells of each
// dimension and a second gives every key list and the slot of each cell.
template <typename G>
ReducibleFreeChainComplex<G>::ReducibleFreeChainComplex(const CubCellSet<G::embeddingDimension>& cells,
                                                        int keepReductions)
    : m_keepReductions(keepReductions != 0) {
  using Word = BitmapT::Word;
  try {
    if (cells.cardinality() == 0) return;
    m_dims.resize(embedding + 1);
    const Word* words = cells.words();
    const std::size_t length = static_cast<std::size_t>(cells.getLength());
    m_cellIndex = BitRankIndex(length, [words](std::size_t w) { return words[w]; });
    m_slotByRank.reserve(m_cellIndex.count());
    const std::int64_t* stride = cells.getStride();
    for (int i = 0; i < embedding; ++i) {
      m_bitStep[i] = i == 0 ? 1 : 32 * stride[i];
      m_axisSize[i] = cells.axisSize(i);
    }

    int coords[embedding];
    // Fills the coordinates of word w's row above axis 0 and the index of the word in its
    // row; returns the number of odd coordinates among them.
    auto decodeRow = [&](std::size_t w, std::int64_t& rest) {
      rest = static_cast<std::int64_t>(w);
      int oddRowAxes = 0;
      for (int i = embedding - 1; i >= 1; --i) {
        coords[i] = static_cast<int>(rest / stride[i]);
        rest %= stride[i];
        oddRowAxes += coords[i] & 1;
      }
      return oddRowAxes;
    };
    std::size_t counts[embedding + 1] = {};
    for (std::size_t w = 0; w < length; ++w) {
      const Word word = words[w];
      if (word == 0) continue;
      std::int64_t rest = 0;
      const std::size_t oddRowAxes = static_cast<std::size_t>(decodeRow(w, rest));
      counts[oddRowAxes] += static_cast<std::size_t>(BitmapT::popCount(word & 0x55555555u));
      counts[oddRowAxes + 1] += static_cast<std::size_t>(BitmapT::popCount(word & 0xaaaaaaaau));
    }
    for (int d = 0; d <= embedding; ++d) m_dims[static_cast<std::size_t>(d)].keys.reserve(counts[d]);
    for (std::size_t w = 0; w < length; ++w) {
      Word word = words[w];
      if (word == 0) continue;
      std::int64_t rest = 0;
      const int oddRowAxes = decodeRow(w, rest);
      while (word != 0) {
        const int b = BitmapT::lowestSetBit(word);
        word &= word - 1;
        coords[0] = static_cast<int>(rest * 32 + b);
        // A row starts at an even x, so the parity of x is that of b.
        Dimension& dimension = m_dims[static_cast<std::size_t>(oddRowAxes + (b & 1))];
        m_slotByRank.push_back(static_cast<int>(dimension.keys.size()));
        dimension.keys.push_back(G::fromCoordinates(coords));
      }
    }
    for (Dimension& dimension : m_dims) {
      dimension.present.assign(dimension.keys.size(), 1);
      dimension.presentCount = dimension.keys.size();
    }
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(outOfMemoryMessage);
  }
}

template <typename G>
ReducibleFreeChainComplex<G>::ReducibleFreeChainComplex(const BoundaryTable& boundaries,
                                                        int keepReductions)
    : m_keepReductions(keepReductions != 0) {
  m_dims.resize(boundaries.size());
  for (std::size_t d = 0; d < boundaries.size(); ++d) {
    Dimension& dimension = m_dims[d];
    for (const auto& entry : boundaries[d]) dimension.keys.push_back(entry.first);
    std::sort(dimension.keys.begin(), dimension.keys.end());
    dimension.keys.erase(std::unique(dimension.keys.begin(), dimension.keys.end()),
                         dimension.keys.end());
    const std::size_t n = dimension.keys.size();
    if (d > 0) dimension.boundaries.allocateAll(n);
    if (d + 1 < boundaries.size()) dimension.coboundaries.allocateAll(n);
    dimension.present.assign(n, 1);
    dimension.presentCount = n;
    dimension.chainsBuilt = true;
  }
  for (std::size_t d = 1; d < boundaries.size(); ++d) {
    for (const auto& entry : boundaries[d]) {
      for (const auto& face : entry.second) {
        if (indexOf(static_cast<int>(d - 1), face.first) < 0) continue;
        boundaryAt(static_cast<int>(d), entry.first).add(face.first, face.second);
        coboundaryAt(static_cast<int>(d - 1), face.first).add(entry.first, face.second);
      }
    }
  }
}

// g must be a generator of dimension d: the -1 of a failed lookup would become a huge subscript.
template <typename G>
typename ReducibleFreeChainComplex<G>::ChainType& ReducibleFreeChainComplex<G>::boundaryAt(
    int d, const G& g) {
  Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  return dimension.boundaries[static_cast<std::size_t>(indexOf(d, g))];
}

template <typename G>
typename ReducibleFreeChainComplex<G>::ChainType& ReducibleFreeChainComplex<G>::coboundaryAt(
    int d, const G& g) {
  Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  return dimension.coboundaries[static_cast<std::size_t>(indexOf(d, g))];
}

// Ascending like the keys, without the removed ones; a dimension out of range gives an empty list.
template <typename G>
std::vector<G> ReducibleFreeChainComplex<G>::generators(int d) const {
  std::vector<G> result;
  if (d < 0 || d > topDimension()) return result;
  const Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  for (std::size_t i = 0; i < dimension.keys.size(); ++i)
    if (dimension.present[i]) result.push_back(dimension.keys[i]);
  return result;
}

template <typename G>
const typename ReducibleFreeChainComplex<G>::ChainType& ReducibleFreeChainComplex<G>::boundary(
    int d, const G& g) {
  if (d >= 1) buildCellChains(d);
  return m_dims[static_cast<std::size_t>(d)].boundaries.at(static_cast<std::size_t>(indexOf(d, g)));
}

template <typename G>
const typename ReducibleFreeChainComplex<G>::ChainType& ReducibleFreeChainComplex<G>::coboundary(
    int d, const G& g) {
  if (d < topDimension()) buildCellChains(d + 1);
  return m_dims[static_cast<std::size_t>(d)].coboundaries.at(static_cast<std::size_t>(indexOf(d, g)));
}

template <typename G>
bool ReducibleFreeChainComplex<G>::markAbsent(int d, int index) {
  Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  const std::size_t i = static_cast<std::size_t>(index);
  if (!dimension.present[i]) return false;
  dimension.present[i] = 0;
  --dimension.presentCount;
  return true;
}

template <typename G>
void ReducibleFreeChainComplex<G>::erase(int d, int index) {
  if (!markAbsent(d, index)) return;
  Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  const std::size_t i = static_cast<std::size_t>(index);
  dimension.boundaries.clear(i);
  dimension.coboundaries.clear(i);
}

template <typename G>
void ReducibleFreeChainComplex<G>::retirePair(int d, int ia, int ib) {
  if (!m_keepReductions) {
    erase(d, ia);
    erase(d - 1, ib);
    return;
  }
  markAbsent(d, ia);
  markAbsent(d - 1, ib);
  m_dims[static_cast<std::size_t>(d)].coboundaries.clear(static_cast<std::size_t>(ia));
  m_dims[static_cast<std::size_t>(d - 1)].boundaries.clear(static_cast<std::size_t>(ib));
  m_retired.push_back({ia, ib, d});
}

// A retired pair's two chains are read here for the last time. The pairs go to the log in
// order: a pair of slots with its chains in words, each freed once copied; the pairs of
// factors (most of the log of a noisy level) a wave of terms at a time, coded on the
// threads of a parallel loop, each wave's factors freed after it.
// The log's bytes come in blocks mapped apart, which cannot reuse what the heap holds free:
// on one thread (threads=1, or a level computed again alone) the heap gives back the chains
// that the dimension's reductions freed, where they were many (a million pairs or more, or
// a left-looking dimension, which rebuilt its faces' coboundaries), and then every 64 MiB
// of terms freed here. A noisy 3-D level otherwise peaked with 0.3 GB of freed chains
// resident beside its log. A release walks the whole heap, so fewer pairs do not call for
// one (smooth 3-D levels of up to 850,000 pairs ran 6% slower with one per 2^18 pairs), and
// side by side each would hold up the other levels' allocations (5% on noise), whose ends
// release the heap anyway.
template <typename G>
void ReducibleFreeChainComplex<G>::writeLog(bool last) {
  // A wave's scratch is a few words a pair and a few bytes a term.
  constexpr std::size_t waveTerms = std::size_t{8} << 20;
  constexpr std::size_t wavePairs = std::size_t{1} << 16;
  constexpr std::size_t termsFreedPerRelease = (std::size_t{64} << 20) / sizeof(typename ChainType::Entry);
  const bool releaseFreed = loopThreads() == 1;
  constexpr std::size_t manyPairs = std::size_t{1} << 20;
  if (releaseFreed && !m_retired.empty() && (m_retired.size() >= manyPairs || m_retired.back().ia < 0))
    releaseFreeHeapMemory();
  m_reductions.reserve(m_reductions.size() + m_retired.size());
  const ChainType none{};
  std::size_t termsFreed = 0;
  for (std::size_t k = 0; k < m_retired.size();) {
    const RetiredPair& p = m_retired[k];
    Dimension& upper = m_dims[static_cast<std::size_t>(p.d)];
    Dimension& lower = m_dims[static_cast<std::size_t>(p.d - 1)];
    if (p.ia >= 0) {
      ChainType* boundaryA = upper.boundaries.find(static_cast<std::size_t>(p.ia));
      ChainType* coboundaryB = lower.coboundaries.find(static_cast<std::size_t>(p.ib));
      m_reductions.append(p.d, upper.keys[static_cast<std::size_t>(p.ia)], lower.keys[static_cast<std::size_t>(p.ib)],
                          boundaryA != nullptr ? *boundaryA : none, coboundaryB != nullptr ? *coboundaryB : none);
      if (boundaryA != nullptr) {
        termsFreed += boundaryA->size();
        *boundaryA = ChainType();
      }
      if (coboundaryB != nullptr) {
        termsFreed += coboundaryB->size();
        *coboundaryB = ChainType();
      }
      if (releaseFreed && termsFreed > termsFreedPerRelease) {
        releaseFreeHeapMemory();
        termsFreed = 0;
      }
      ++k;
      continue;
    }
    PivotFactors<Scalar>& factors = m_factors[static_cast<std::size_t>(p.d)];
    std::size_t end = k;
    for (std::size_t terms = 0;
         end < m_retired.size() && m_retired[end].ia < 0 && m_retired[end].d == p.d && end - k < wavePairs &&
         terms < waveTerms;
         ++end) {
      const std::size_t pivot = static_cast<std::size_t>(m_retired[end].ib);
      terms += factors.columnTerms(pivot) + factors.rowTerms(pivot);
    }
    const RetiredPair* wave = m_retired.data() + k;
    const auto lowerKey = [&lower](std::uint32_t slot) { return lower.keys[slot]; };
    const auto upperKey = [&upper](std::uint32_t slot) { return upper.keys[slot]; };
    m_reductions.append(end - k, [&](std::size_t j) {
      const std::size_t pivot = static_cast<std::size_t>(wave[j].ib);
      return ReductionLog::source(wave[j].d, upper.keys[factors.column(pivot)], lower.keys[factors.row(pivot)],
                                  ReductionLog::bySlot(factors.columnOf(pivot), lowerKey),
                                  ReductionLog::bySlot(factors.rowOf(pivot), upperKey));
    });
    factors.releaseBefore(static_cast<std::size_t>(m_retired[end - 1].ib));
    k = end;
  }
  if (last) {
    m_retired = decltype(m_retired)();
    m_factors = std::vector<PivotFactors<Scalar>>();
    return;
  }
  m_retired.clear();
  for (PivotFactors<Scalar>& factors : m_factors) factors = PivotFactors<Scalar>();
}

// Once dimension d is reduced, the boundaries of d and the coboundaries of d - 1 are read
// and changed only where a generator is present and its chain is not 0: the reductions
// below change only chains that hold the pair's generators. Of a noisy 3-D level's top
// dimension none are left, and its chains were a fifth of the complex for the rest of its
// reductions.
template <typename G>
void ReducibleFreeChainComplex<G>::releaseSpentChains(int d) {
  auto releaseOf = [](Dimension& dimension, ChainColumn<ChainType>& column) {
    column.retain(dimension.keys.size(), [&dimension](std::size_t i, const ChainType& chain) {
      return dimension.present[i] && !chain.empty();
    });
  };
  Dimension& upper = m_dims[static_cast<std::size_t>(d)];
  Dimension& lower = m_dims[static_cast<std::size_t>(d - 1)];
  releaseOf(upper, upper.boundaries);
  releaseOf(lower, lower.coboundaries);
}

namespace {

template <typename ChainT>
bool hasUnit(const ChainT& chain) {
  for (const auto& entry : chain)
    if (isUnit(entry.second)) return true;
  return false;
}

// The scan's min-heap of generators behind it that gained a unit.
void waitBehindScan(std::vector<int>& behindScan, int generator) {
  behindScan.push_back(generator);
  std::push_heap(behindScan.begin(), behindScan.end(), std::greater<int>());
}

// The next generator of n to look at: the least one waiting behind the scan, else the
// scan's next; false when both are done.
bool nextGenerator(std::vector<int>& behindScan, int& scanEnd, int n, int& next) {
  if (!behindScan.empty()) {
    std::pop_heap(behindScan.begin(), behindScan.end(), std::greater<int>());
    next = behindScan.back();
    behindScan.pop_back();
    return true;
  }
  if (scanEnd >= n) return false;
  next = scanEnd++;
  return true;
}

}  // namespace

// The pair taken is always the first generator (ascending) whose boundary holds a unit,
// with the first unit of that boundary, dimension by dimension from the top. Instead of
// rescanning the dimension after every pair, one scan walks the generators in order; a
// generator behind the scan can gain a unit only when a reduction adds to its boundary,
// and then waits in a min-heap that is served before the scan goes on. Entries are
// checked when taken, so the pairs and their order are those of the rescan.
template <typename G>
int ReducibleFreeChainComplex<G>::algebraicReductions() {
  int count = 0;
  if (m_keepReductions) {
    // Each pair takes two generators.
    std::size_t generators = 0;
    for (const Dimension& dimension : m_dims) generators += dimension.presentCount;
    m_retired.reserve(generators / 2);
    m_factors.resize(m_dims.size());
  }
  // The log takes each dimension's pairs as soon as they are reduced (the pairs come out
  // in the order reduced either way), so that the chains spent can go.
  for (int d = topDimension(); d >= 1; --d) {
    count += reduceDimension(d);
    if (m_keepReductions) writeLog(d == 1);
    releaseSpentChains(d);
  }
  return count;
}

// Pair by pair, every reduction updates the chains it meets: cheap while they are short.
// Where the boundaries fill in (images of noise), merging a short boundary into the long
// ones that hold b costs the long ones' length each time; once the merges of a window of
// pairs average more than a set number of terms (2000 per pair over 4096 pairs by
// default), the rest of the dimension goes left-looking, which costs the terms the
// updates change.
template <typename G>
int ReducibleFreeChainComplex<G>::reduceDimension(int d) {
  buildCellChains(d);
  Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  const int n = static_cast<int>(dimension.keys.size());
  std::vector<int> behindScan;
  int count = 0;
  int scanEnd = 0;
  int inWindow = 0;
  std::size_t merged = 0;
  while (true) {
    int ia;
    if (!nextGenerator(behindScan, scanEnd, n, ia)) break;
    const std::size_t i = static_cast<std::size_t>(ia);
    if (!dimension.present[i]) continue;
    const ChainType& boundaryA = dimension.boundaries.at(i);
    auto unit = std::find_if(boundaryA.begin(), boundaryA.end(),
                             [](const typename ChainType::Entry& e) { return isUnit(e.second); });
    if (unit == boundaryA.end()) continue;
    ++count;
    merged += reducePair(d, ia, unit->first, scanEnd, behindScan);
    if (++inWindow == m_switchWindow) {
      if (merged > m_switchTermsPerPair * static_cast<std::size_t>(m_switchWindow))
        return count + reduceLeftLooking(d, scanEnd, behindScan);
      inWindow = 0;
      merged = 0;
    }
  }
  return count;
}

template <typename G>
std::size_t ReducibleFreeChainComplex<G>::reducePair(int d, int ia, const G& b, int scanEnd,
                                                     std::vector<int>& behindScan) {
  const int top = topDimension();
  Dimension& upper = m_dims[static_cast<std::size_t>(d)];
  Dimension& lower = m_dims[static_cast<std::size_t>(d - 1)];
  const G a = upper.keys[static_cast<std::size_t>(ia)];
  const int ib = indexOf(d - 1, b);
  ChainType& boundaryA = upper.boundaries[static_cast<std::size_t>(ia)];
  ChainType& coboundaryB = lower.coboundaries[static_cast<std::size_t>(ib)];
  const Scalar c = boundaryA.coefficient(b);
  std::size_t merged = 0;

  // The steps below change neither chain of the pair, which stay in their slots for the log.
  // Until the chains one dimension lower are built, b has no boundary here, and they are
  // built without it.
  if (d < top)
    for (const auto& entry : upper.coboundaries.at(static_cast<std::size_t>(ia)))
      boundaryAt(d + 1, entry.first).erase(a);
  if (d > 1)
    for (const auto& entry : lower.boundaries.at(static_cast<std::size_t>(ib)))
      coboundaryAt(d - 2, entry.first).erase(b);
  for (const auto& entry : boundaryA) {
    if (entry.first == b) continue;
    const Scalar k = checkedNegation(checkedProduct(c, entry.second));
    if (k == Scalar(0)) continue;
    ChainType& coboundaryX = coboundaryAt(d - 1, entry.first);
    merged += coboundaryX.size() + coboundaryB.size();
    coboundaryX.addMultiple(coboundaryB, k);
  }
  for (const auto& entry : coboundaryB) {
    if (entry.first == a) continue;
    const int iq = indexOf(d, entry.first);
    ChainType* boundaryQ = upper.boundaries.find(static_cast<std::size_t>(iq));
    const Scalar k = boundaryQ != nullptr ? checkedNegation(checkedProduct(c, boundaryQ->coefficient(b))) : Scalar(0);
    if (k == Scalar(0)) continue;
    merged += boundaryQ->size() + boundaryA.size();
    boundaryQ->addMultiple(boundaryA, k);
    if (iq < scanEnd && hasUnit(*boundaryQ)) waitBehindScan(behindScan, iq);
  }
  if (m_keepReductions) {
    boundaryA.multiplyBy(c);
    coboundaryB.multiplyBy(c);
  }
  retirePair(d, ia, ib);
  return merged;
}

// Left-looking: the boundaries are not updated pair by pair. The scan brings the boundary
// of each generator up to date when it reaches it, by eliminating it against the pairs
// taken since the switch (the row of b likewise, against the pairs' coboundaries), starting
// from the chains as the pairs before left them. Only a boundary the scan has passed that
// is not 0 without holding a unit (a non-unit coefficient) is kept and updated by the pairs
// that follow. At the end the boundaries and the coboundaries one dimension lower hold
// what the pair by pair updates would leave: the same pairs and the same chains.
template <typename G>
int ReducibleFreeChainComplex<G>::reduceLeftLooking(int d, int scanEnd, std::vector<int>& behindScan) {
  using Term = SlotTerm<Scalar>;
  const int top = topDimension();
  Dimension& upper = m_dims[static_cast<std::size_t>(d)];
  Dimension& lower = m_dims[static_cast<std::size_t>(d - 1)];
  const std::size_t n = upper.keys.size();
  const std::size_t m = lower.keys.size();
  PivotFactors<Scalar> pivots;
  std::vector<char> kept(n, 0);  // passed by the scan with a boundary that is not 0
  EliminationScatter<Scalar> columnSum;
  EliminationScatter<Scalar> rowSum;
  // Each pair takes one generator of either dimension.
  const std::size_t maxPivots = std::min(n, m);
  columnSum.resize(m, maxPivots);
  rowSum.resize(n, maxPivots);
  for (std::size_t q = 0; q < static_cast<std::size_t>(scanEnd); ++q)
    kept[q] = upper.present[q] && !upper.boundaries.at(q).empty();
  std::size_t keptCount = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 1));
  pivots.reserve(maxPivots);
  // Helpers for each side in the batches below, from the threads the scheduler allows.
  const std::size_t helpers =
      m_sideBySideBatch > 0 && !loopsRunSerially() ? static_cast<std::size_t>(std::max(m_aheadHelpers, 0)) : 0;
  EliminationAhead<Scalar> columnsAhead(columnSum, m, maxPivots, helpers, aheadWindow);
  EliminationAhead<Scalar> rowsAhead(rowSum, n, maxPivots, helpers, aheadWindow);
  // What each side writes, on cache lines of its own.
  alignas(64) std::vector<Term> column;
  int count = 0;
  alignas(64) std::vector<Term> row;
  ChainType boundaryA;
  // A pair whose column is taken: the slots of a and b, its pivot and the coefficient of b.
  struct Taken {
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t pivot;
    Scalar c;
  };
  enum class Step { none, pair, wouldKeep };
  // The terms of the boundary of generator i and of the coboundary of a pair's b, as they
  // were at the switch (or kept since), into a sum.
  auto addColumn = [&](std::size_t i, EliminationScatter<Scalar>& sum) {
    for (const auto& entry : upper.boundaries.at(i))
      sum.add(static_cast<std::uint32_t>(indexOf(d - 1, entry.first)), entry.second);
  };
  auto addRow = [&](const Taken& pair, EliminationScatter<Scalar>& sum) {
    for (const auto& entry : lower.coboundaries.at(pair.b))
      sum.add(static_cast<std::uint32_t>(indexOf(d, entry.first)), entry.second);
  };
  // Brings the boundary of present generator i, added to columnSum (or up to date in
  // `column` already when drained), up to date and, when it holds a unit, takes the pair's
  // column into `taken`. A boundary that would be kept is left as it was unless mayKeep.
  auto takeColumn = [&](std::size_t i, bool mayKeep, std::vector<Taken>& taken, bool drained) {
    // A kept boundary is up to date already.
    if (!drained) {
      if (!kept[i]) columnSum.eliminate();
      columnSum.drain(column);
    }
    auto unit = std::find_if(column.begin(), column.end(), [](const Term& t) { return isUnit(t.coef); });
    if (unit == column.end()) {
      if (kept[i]) return Step::none;
      if (column.empty()) {
        upper.boundaries.clear(i);
        return Step::none;
      }
      if (!mayKeep) return Step::wouldKeep;
      ChainType& boundary = upper.boundaries[i];
      boundary.clear();
      for (const Term& t : column) boundary.append(lower.keys[t.slot], t.coef);
      kept[i] = 1;
      ++keptCount;
      return Step::none;
    }
    ++count;
    const std::uint32_t p = static_cast<std::uint32_t>(pivots.size());
    pivots.add(unit->slot, static_cast<std::uint32_t>(i), column, unit->coef);
    columnSum.setPivot(unit->slot, pivots.columnOf(p));
    columnsAhead.publish();
    taken.push_back({static_cast<std::uint32_t>(i), unit->slot, p, unit->coef});
    return Step::pair;
  };
  // The row of a taken pair, added to rowSum (or in `row` already when drained), its
  // updates and the pair's removal.
  auto takeRow = [&](const Taken& pair, bool drained) {
    const G a = upper.keys[pair.a];
    const G b = lower.keys[pair.b];
    if (!drained) {
      rowSum.eliminate();
      rowSum.drain(row);
    }

    if (d < top)
      for (const auto& entry : upper.coboundaries.at(pair.a)) boundaryAt(d + 1, entry.first).erase(a);
    if (d > 1)
      for (const auto& entry : lower.boundaries.at(pair.b)) coboundaryAt(d - 2, entry.first).erase(b);
    // The kept boundaries that hold b; the pair's column is stored times c, and c * c = 1.
    boundaryA.clear();
    for (const Term& t : row) {
      if (t.slot == pair.a || !kept[t.slot]) continue;
      ChainType* boundaryQ = upper.boundaries.find(t.slot);
      const Scalar k = checkedNegation(checkedProduct(pair.c, boundaryQ->coefficient(b)));
      if (k == Scalar(0)) continue;
      if (boundaryA.empty()) {
        const auto terms = pivots.columnOf(pair.pivot);
        auto reader = terms.reader();
        for (std::size_t e = 0; e < terms.size(); ++e) {
          const Term term = reader.next();
          boundaryA.append(lower.keys[term.slot], checkedProduct(pair.c, term.coef));
        }
      }
      boundaryQ->addMultiple(boundaryA, k);
      if (static_cast<int>(t.slot) < scanEnd && hasUnit(*boundaryQ))
        waitBehindScan(behindScan, static_cast<int>(t.slot));
    }
    pivots.setRow(pair.pivot, row, pair.c);
    rowSum.setPivot(pair.a, pivots.rowOf(pair.pivot));
    rowsAhead.publish();
    if (m_keepReductions) m_retired.push_back({-1, static_cast<int>(pair.pivot), d});
    if (kept[pair.a]) {
      kept[pair.a] = 0;
      --keptCount;
    }
    erase(d, static_cast<int>(pair.a));
    erase(d - 1, static_cast<int>(pair.b));
  };

  // While no boundary is kept, a row updates nothing that a column reads (it updates and
  // queues kept boundaries only), and a column needs the columns of the pairs before it,
  // not their rows. So the rows of one batch of pairs and the columns of the next batch of
  // generators are taken side by side, each side in the order of the pairs: the same pairs
  // and chains as one pair after the other. A generator whose boundary would be kept ends
  // its batch; it and the generators after it go one by one until no boundary is kept.
  // Helpers eliminate the rows and the columns of a batch ahead of either side (see
  // EliminationAhead): each side is left the pivots it took within the helpers' window.
  const std::size_t batch = static_cast<std::size_t>(m_sideBySideBatch);
  std::vector<Taken> pending;
  std::vector<Taken> next;
  while (true) {
    if (batch > 0 && keptCount == 0 && behindScan.empty()) {
      if (scanEnd >= static_cast<int>(n) && pending.empty()) break;
      const std::size_t batchEnd = std::min(n, static_cast<std::size_t>(scanEnd) + batch);
      std::size_t stopAt = batchEnd;
      next.clear();
      const std::size_t first = static_cast<std::size_t>(scanEnd);
      // Not through upper, whose count of present generators the rows change.
      const char* present = upper.present.data();
      rowsAhead.startRound(pending.size());
      columnsAhead.startRound(batchEnd - first);
      parallelFor(2 + 2 * helpers, [&](std::size_t body) {
        if (body == 0) {
          using Pass = typename EliminationAhead<Scalar>::Pass;
          Pass pass(rowsAhead);
          for (std::size_t k = 0; k < pending.size(); ++k) {
            const typename Pass::Taken taken = pass.take(k, rowSum, row);
            if (taken == Pass::none) addRow(pending[k], rowSum);
            takeRow(pending[k], taken == Pass::drained);
          }
        } else if (body == 1) {
          using Pass = typename EliminationAhead<Scalar>::Pass;
          Pass pass(columnsAhead);
          for (std::size_t i = first; i < batchEnd; ++i) {
            if (!present[i]) {
              pass.skip(i - first);
              continue;
            }
            const typename Pass::Taken taken = pass.take(i - first, columnSum, column);
            if (taken == Pass::none) addColumn(i, columnSum);
            if (takeColumn(i, false, next, taken == Pass::drained) == Step::wouldKeep) {
              stopAt = i;
              return;
            }
          }
        } else if (body % 2 == 0) {
          rowsAhead.help(body / 2 - 1, [](std::size_t) { return false; },
                         [&](std::size_t k, EliminationScatter<Scalar>& sum) { addRow(pending[k], sum); });
        } else {
          columnsAhead.help(body / 2 - 1, [&](std::size_t j) { return !present[first + j]; },
                            [&](std::size_t j, EliminationScatter<Scalar>& sum) { addColumn(first + j, sum); });
        }
      });
      scanEnd = static_cast<int>(stopAt);
      pending.swap(next);
      if (stopAt < batchEnd) {
        // The rows of the pairs before the generator, then the generator, whose boundary
        // the rows left as it was, is kept.
        for (const Taken& pair : pending) {
          addRow(pair, rowSum);
          takeRow(pair, false);
        }
        pending.clear();
        const std::size_t i = static_cast<std::size_t>(scanEnd++);
        addColumn(i, columnSum);
        takeColumn(i, true, pending, false);
      }
      continue;
    }
    int ia;
    if (!nextGenerator(behindScan, scanEnd, static_cast<int>(n), ia)) break;
    const std::size_t i = static_cast<std::size_t>(ia);
    if (!upper.present[i]) continue;
    addColumn(i, columnSum);
    if (takeColumn(i, true, pending, false) == Step::pair) {
      addRow(pending.back(), rowSum);
      takeRow(pending.back(), false);
      pending.clear();
    }
  }
  columnSum.release();
  rowSum.release();

  // The coboundaries of the faces left: the kept boundaries, transposed.
  for (std::size_t r = 0; r < m; ++r)
    if (lower.present[r]) lower.coboundaries.clear(r);
  for (std::size_t q = 0; q < n; ++q) {
    if (!kept[q] || !upper.present[q]) continue;
    for (const auto& entry : upper.boundaries.at(q)) coboundaryAt(d - 1, entry.first).append(upper.keys[q], entry.second);
  }
  if (m_keepReductions) m_factors[static_cast<std::size_t>(d)] = std::move(pivots);
  return count;
}

template <typename G>
bool ReducibleFreeChainComplex<G>::extractFreeGenerators(std::vector<std::vector<G>>& out) {
  buildAllChains();
  bool result = true;
  const int top = topDimension();
  out.clear();
  out.resize(static_cast<std::size_t>(top + 1));
  for (int d = top; d >= 0; --d) {
    Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
    for (std::size_t i = 0; i < dimension.keys.size(); ++i) {
      if (!dimension.present[i]) continue;
      if (dimension.boundaries.at(i).empty() && dimension.coboundaries.at(i).empty()) {
        out[static_cast<std::size_t>(d)].push_back(dimension.keys[i]);
        erase(d, static_cast<int>(i));
      } else {
        result = false;
      }
    }
  }
  return result;
}

template <typename G>
void ReducibleFreeChainComplex<G>::matrixForm(MatrixChainComplex<G>& out) {
  buildAllChains();
  const int top = topDimension();
  out.topDim = top;
  out.bases.clear();
  out.boundaryMatrices.clear();
  if (top < 0) return;
  out.bases.resize(static_cast<std::size_t>(top + 1));
  out.boundaryMatrices.resize(static_cast<std::size_t>(top + 1));
  for (int d = 0; d <= top; ++d) {
    GeneratorBasis<G>& basis = out.bases[static_cast<std::size_t>(d)];
    basis.cells = generators(d);
    basis.rank = static_cast<int>(basis.cells.size());
  }
  // Entries are filled from the boundaries, which gives the same matrix as a lookup
  // for every pair of generators.
  for (int d = top; d >= 1; --d) {
    const GeneratorBasis<G>& domain = out.bases[static_cast<std::size_t>(d)];
    const GeneratorBasis<G>& codomain = out.bases[static_cast<std::size_t>(d - 1)];
    BoundaryMatrix<G>& entry = out.boundaryMatrices[static_cast<std::size_t>(d)];
    entry.domain = &domain;
    entry.codomain = &codomain;
    entry.matrix = quorl::vectalg::Matrix<Scalar>(codomain.rank, domain.rank);
    for (int j = 0; j < domain.rank; ++j) {
      for (const auto& face : boundary(d, domain.cells[static_cast<std::size_t>(j)])) {
        const int row = codomain.indexOf(face.first);
        if (row >= 0) entry.matrix(row + 1, j + 1) = face.second;
      }
    }
  }
}

// Assigning new vectors frees their storage, which clear() would keep. The reduction log stays.
template <typename G>
void ReducibleFreeChainComplex<G>::releaseGenerators() {
  m_dims = std::vector<Dimension>();
  m_cellIndex = BitRankIndex();
  m_slotByRank = std::vector<int>();
}

template class ReducibleFreeChainComplex<PackedCell<2>>;
template class ReducibleFreeChainComplex<PackedCell<3>>;
