#include "homology/reducible_complex.h"

#include <algorithm>
#include <functional>
#include <new>
#include <queue>
#include <stdexcept>
#include <utility>

namespace {

// The boundary of a cell in the cubical grid: per odd axis i, in ascending order,
// -w at the lower face and +w at the upper face, w alternating from +1.
template <typename G, typename S>
void gridBoundary(const G& g, std::vector<std::pair<G, S>>& out) {
  out.clear();
  int w = 1;
  for (int i = 0; i < G::embeddingDimension; ++i) {
    if (!g.isOdd(i)) continue;
    out.emplace_back(g.lower(i), S(-w));
    out.emplace_back(g.upper(i), S(w));
    w = -w;
  }
  std::sort(out.begin(), out.end(),
            [](const std::pair<G, S>& x, const std::pair<G, S>& y) { return x.first < y.first; });
}

}  // namespace

template <typename G>
int ReducibleFreeChainComplex<G>::Dimension::indexOf(const G& g) const {
  auto it = std::lower_bound(keys.begin(), keys.end(), g);
  return it != keys.end() && *it == g ? static_cast<int>(it - keys.begin()) : -1;
}

template <typename G>
ReducibleFreeChainComplex<G>::ReducibleFreeChainComplex(
    const CubCellSet<G::embeddingDimension>& cells, int keepReductions)
    : m_keepReductions(keepReductions != 0) {
  constexpr int D = G::embeddingDimension;
  try {
    if (cells.cardinality() == 0) return;
    m_dims.resize(D + 1);
    // Bit order is ascending code order, so every key list comes out sorted.
    cells.forEachCell([&](const typename CubCellSet<D>::Position& p) {
      const G g = cells.cellAt(p);
      m_dims[static_cast<std::size_t>(g.dimension())].keys.push_back(g);
    });
    for (Dimension& dimension : m_dims) {
      const std::size_t n = dimension.keys.size();
      dimension.boundaries.resize(n);
      dimension.coboundaries.resize(n);
      dimension.present.assign(n, 1);
      dimension.presentCount = n;
    }
    std::vector<std::pair<G, Scalar>> faces;
    for (int d = D; d >= 1; --d) {
      Dimension& upper = m_dims[static_cast<std::size_t>(d)];
      Dimension& lower = m_dims[static_cast<std::size_t>(d - 1)];
      for (std::size_t j = 0; j < upper.keys.size(); ++j) {
        gridBoundary<G, Scalar>(upper.keys[j], faces);
        for (const auto& face : faces) {
          const int f = lower.indexOf(face.first);
          if (f < 0 || face.second == Scalar(0)) continue;
          upper.boundaries[j].append(face.first, face.second);
          // Generators g are taken in ascending order: appending keeps coboundaries sorted.
          lower.coboundaries[static_cast<std::size_t>(f)].append(upper.keys[j], face.second);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Memory request for ReducibleFreeChainComplex from set<GeneratorType2> failed");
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
    dimension.boundaries.resize(n);
    dimension.coboundaries.resize(n);
    dimension.present.assign(n, 1);
    dimension.presentCount = n;
  }
  for (std::size_t d = 1; d < boundaries.size(); ++d) {
    for (const auto& entry : boundaries[d]) {
      for (const auto& face : entry.second) {
        if (m_dims[d - 1].indexOf(face.first) < 0) continue;
        boundaryAt(static_cast<int>(d), entry.first).add(face.first, face.second);
        coboundaryAt(static_cast<int>(d - 1), face.first).add(entry.first, face.second);
      }
    }
  }
}

template <typename G>
typename ReducibleFreeChainComplex<G>::ChainType& ReducibleFreeChainComplex<G>::boundaryAt(
    int d, const G& g) {
  Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  return dimension.boundaries[static_cast<std::size_t>(dimension.indexOf(g))];
}

template <typename G>
typename ReducibleFreeChainComplex<G>::ChainType& ReducibleFreeChainComplex<G>::coboundaryAt(
    int d, const G& g) {
  Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  return dimension.coboundaries[static_cast<std::size_t>(dimension.indexOf(g))];
}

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
    int d, const G& g) const {
  const Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  return dimension.boundaries[static_cast<std::size_t>(dimension.indexOf(g))];
}

template <typename G>
const typename ReducibleFreeChainComplex<G>::ChainType& ReducibleFreeChainComplex<G>::coboundary(
    int d, const G& g) const {
  const Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  return dimension.coboundaries[static_cast<std::size_t>(dimension.indexOf(g))];
}

template <typename G>
void ReducibleFreeChainComplex<G>::erase(int d, int index) {
  Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
  const std::size_t i = static_cast<std::size_t>(index);
  if (!dimension.present[i]) return;
  dimension.present[i] = 0;
  --dimension.presentCount;
  dimension.boundaries[i] = ChainType();
  dimension.coboundaries[i] = ChainType();
}

namespace {

template <typename ChainT>
bool hasUnit(const ChainT& chain) {
  for (const auto& entry : chain)
    if (isUnit(entry.second)) return true;
  return false;
}

}  // namespace

// The pair taken is always the first generator (ascending) whose boundary holds a unit,
// with the first unit of that boundary. Instead of rescanning the dimension after every
// pair, a min-heap holds every generator whose boundary may hold a unit; entries are
// checked when they reach the top, so the pairs and their order are those of the rescan.
template <typename G>
int ReducibleFreeChainComplex<G>::algebraicReductions() {
  int count = 0;
  for (int d = topDimension(); d >= 1; --d) {
    Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
    std::vector<int> candidates;
    for (std::size_t i = 0; i < dimension.keys.size(); ++i)
      if (dimension.present[i] && hasUnit(dimension.boundaries[i]))
        candidates.push_back(static_cast<int>(i));
    std::make_heap(candidates.begin(), candidates.end(), std::greater<int>());
    while (!candidates.empty()) {
      std::pop_heap(candidates.begin(), candidates.end(), std::greater<int>());
      const int ia = candidates.back();
      candidates.pop_back();
      const std::size_t i = static_cast<std::size_t>(ia);
      if (!dimension.present[i]) continue;
      const ChainType& boundaryA = dimension.boundaries[i];
      auto unit = std::find_if(boundaryA.begin(), boundaryA.end(),
                               [](const typename ChainType::Entry& e) { return isUnit(e.second); });
      if (unit == boundaryA.end()) continue;
      ++count;
      reducePair(d, ia, unit->first, candidates);
    }
  }
  return count;
}

template <typename G>
void ReducibleFreeChainComplex<G>::reducePair(int d, int ia, const G& b,
                                              std::vector<int>& candidates) {
  const int top = topDimension();
  Dimension& upper = m_dims[static_cast<std::size_t>(d)];
  Dimension& lower = m_dims[static_cast<std::size_t>(d - 1)];
  const G a = upper.keys[static_cast<std::size_t>(ia)];
  const int ib = lower.indexOf(b);
  ChainType& boundaryA = upper.boundaries[static_cast<std::size_t>(ia)];
  ChainType& coboundaryB = lower.coboundaries[static_cast<std::size_t>(ib)];
  const Scalar c = boundaryA.coefficient(b);

  // The record is appended at the end: steps below change neither chain of the pair,
  // so they can move into the log instead of being copied.
  if (d < top)
    for (const auto& entry : upper.coboundaries[static_cast<std::size_t>(ia)])
      boundaryAt(d + 1, entry.first).erase(a);
  if (d > 1)
    for (const auto& entry : lower.boundaries[static_cast<std::size_t>(ib)])
      coboundaryAt(d - 2, entry.first).erase(b);
  for (const auto& entry : boundaryA) {
    if (entry.first == b) continue;
    const Scalar k = -(c * entry.second);
    if (k != Scalar(0)) coboundaryAt(d - 1, entry.first).addMultiple(coboundaryB, k);
  }
  for (const auto& entry : coboundaryB) {
    if (entry.first == a) continue;
    const int iq = upper.indexOf(entry.first);
    ChainType& boundaryQ = upper.boundaries[static_cast<std::size_t>(iq)];
    const Scalar k = -(c * boundaryQ.coefficient(b));
    if (k == Scalar(0)) continue;
    boundaryQ.addMultiple(boundaryA, k);
    if (hasUnit(boundaryQ)) {
      candidates.push_back(iq);
      std::push_heap(candidates.begin(), candidates.end(), std::greater<int>());
    }
  }
  if (m_keepReductions) {
    boundaryA.multiplyBy(c);
    coboundaryB.multiplyBy(c);
    m_reductions.push_back({d, a, b, std::move(boundaryA), std::move(coboundaryB)});
  }
  erase(d, ia);
  erase(d - 1, ib);
}

template <typename G>
bool ReducibleFreeChainComplex<G>::extractFreeGenerators(std::vector<std::vector<G>>& out) {
  bool result = true;
  const int top = topDimension();
  out.clear();
  out.resize(static_cast<std::size_t>(top + 1));
  for (int d = top; d >= 0; --d) {
    Dimension& dimension = m_dims[static_cast<std::size_t>(d)];
    for (std::size_t i = 0; i < dimension.keys.size(); ++i) {
      if (!dimension.present[i]) continue;
      if (dimension.boundaries[i].empty() && dimension.coboundaries[i].empty()) {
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
void ReducibleFreeChainComplex<G>::matrixForm(MatrixChainComplex<G>& out) const {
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

template class ReducibleFreeChainComplex<PackedCell<2>>;
template class ReducibleFreeChainComplex<PackedCell<3>>;
