#include "homology/chain_transport.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <stdexcept>

#include "algebra/coefficient_arithmetic.h"
#include "homology/projection_memo.h"
#include "homology/sparse_accumulator.h"
#include "run/parallel.h"

namespace {

using Word = std::uint32_t;

template <typename ChainT>
int chainDimension(const ChainT& chain) {
  return chain.empty() ? -1 : chain.firstGenerator().dimension();
}

inline bool isOdd(int v) { return (v & 1) != 0; }
inline bool isOdd(quorl::vectalg::Z2Scalar v) { return v.value() != 0; }

// A heap of values popped in order (largest or smallest first), each value once.
template <typename T, typename Compare>
class RecordQueue {
 public:
  void push(T value) {
    m_heap.push_back(value);
    std::push_heap(m_heap.begin(), m_heap.end(), Compare());
  }
  bool empty() const { return m_heap.empty(); }
  T pop() {
    const T value = top();
    while (!m_heap.empty() && top() == value) {
      std::pop_heap(m_heap.begin(), m_heap.end(), Compare());
      m_heap.pop_back();
    }
    return value;
  }

 private:
  T top() const { return m_heap.front(); }
  std::vector<T> m_heap;
};

// A coefficient of magnitude up to limit (at most INT8_MAX) in a byte, else INT8_MIN.
inline std::int8_t coefficientByte(int v, int limit) {
  return v >= -limit && v <= limit ? static_cast<std::int8_t>(v) : std::int8_t{INT8_MIN};
}
inline std::int8_t coefficientByte(quorl::vectalg::Z2Scalar v, int limit) {
  return coefficientByte(static_cast<int>(v.value()), limit);
}

// Merges two chains' entries in ascending generator order into a chain (disjoint cells).
template <typename ChainT, typename Entries>
ChainT mergeDisjoint(const ChainT& sorted, const Entries& others) {
  ChainT result;
  result.reserve(sorted.size() + others.size());
  auto o = others.begin();
  for (const auto& entry : sorted) {
    for (; o != others.end() && o->first < entry.first; ++o) result.append(o->first, o->second);
    result.append(entry.first, entry.second);
  }
  for (; o != others.end(); ++o) result.append(o->first, o->second);
  return result;
}

}  // namespace

// Every lookup goes through rank indices over the two bitmaps, built in one pass over the
// box and one over each log.
template <int dim>
ChainTransport<dim>::ChainTransport(const CellSet& full, const CellSet& reduced, const Complex& complex,
                                    int inlineCoefficients, Restoring restoring)
    : m_reduced(&reduced), m_complex(&complex), m_inlineCoefficients(inlineCoefficients) {
  const std::int64_t* stride = reduced.getStride();
  for (int i = 0; i < dim; ++i) {
    m_bitStep[i] = i == 0 ? 1 : 32 * stride[i];
    m_axisSize[i] = reduced.axisSize(i);
  }
  const Word* reducedWords = reduced.words();
  const std::size_t length = static_cast<std::size_t>(full.getLength());
  m_removed.assign(length, 0);
  std::vector<Word> faceWords(length, 0);
  auto setBit = [](std::vector<Word>& words, std::int64_t bit) {
    words[static_cast<std::size_t>(bit >> 5)] |= Word{1} << (bit & 31);
  };
  const auto& log = reduced.m_reductionPairs;
  std::uint32_t pairs = 0;
  for (std::size_t r = 0; r < log.size(); ++r) {
    const RecordBits bits = recordBits(static_cast<int>(r));
    if (bits.a == bits.b) {
      m_starts.push_back({pairs, startVertex(log[r])});
      continue;
    }
    setBit(m_removed, bits.a);
    setBit(m_removed, bits.b);
    setBit(faceWords, bits.b);
    ++pairs;
  }
  m_faces = BitRankIndex(length, [&](std::size_t w) { return faceWords[w]; });
  std::vector<Word>().swap(faceWords);
  m_faceEntry.resize(m_faces.count());
  std::uint32_t pair = 0;
  for (std::size_t r = 0; r < log.size(); ++r) {
    const RecordBits bits = recordBits(static_cast<int>(r));
    if (bits.a == bits.b) continue;
    std::uint32_t direction = 0;
    for (int k = 0; k < dim; ++k) {
      if (bits.a == bits.b - m_bitStep[k]) direction = 2 * static_cast<std::uint32_t>(k);
      if (bits.a == bits.b + m_bitStep[k]) direction = 2 * static_cast<std::uint32_t>(k) + 1;
    }
    m_faceEntry[m_faces.rank(bits.b)] = pair * directions + direction;
    ++pair;
  }

  m_kept = BitRankIndex(length, [=](std::size_t w) { return reducedWords[w]; });
  m_algebraicRecordByRank.assign(m_kept.count(), -1);
  const auto& reductions = complex.reductions();
  for (std::size_t r = 0; r < reductions.size(); ++r) {
    for (const Cell cell : {reductions.a(r), reductions.b(r)}) {
      const std::int64_t rank = keptRankOf(cell);
      if (rank >= 0 && m_algebraicRecordByRank[static_cast<std::size_t>(rank)] < 0)
        m_algebraicRecordByRank[static_cast<std::size_t>(rank)] = static_cast<int>(r);
    }
  }
  if (restoring == Restoring::now) indexForRestoring();
}

// The per-cell record lists are filled over blocks of records in log order, on several
// threads where loops have them: each list is ascending (a cell is in a record's
// coboundaryB once). The log of a noisy level has hundreds of millions of coboundary terms.
template <int dim>
void ChainTransport<dim>::indexForRestoring() {
  constexpr std::size_t recordsPerBlock = 4096;
  if (!m_complex->reductions().holdsCoboundaries())
    throw std::logic_error("ChainTransport: the restore index needs the log's coboundaries");
  std::atomic<bool> wide{false};
  m_coboundaryRecords = OffsetLists<Incidence, std::uint32_t>(m_kept.count(), "The coboundary terms of the algebraic log");
  const auto& reductions = m_complex->reductions();
  const std::size_t records = reductions.size();
  const std::size_t blocks = (records + recordsPerBlock - 1) / recordsPerBlock;
  const int limit = std::min(std::max(m_inlineCoefficients, 0), int{INT8_MAX});
  m_coboundaryRecords.fill(
      blocks,
      [&](std::size_t block, const auto& visit) {
        const std::size_t end = std::min(records, (block + 1) * recordsPerBlock);
        for (std::size_t r = block * recordsPerBlock; r < end; ++r) {
          for (const auto& entry : reductions.coboundaryB(r)) {
            const std::int64_t rank = keptRankOf(entry.first);
            if (rank < 0) continue;
            const std::int8_t coefficient = coefficientByte(entry.second, limit);
            if (coefficient == noCoefficient) wide.store(true, std::memory_order_relaxed);
            visit(static_cast<std::size_t>(rank), Incidence{static_cast<int>(r), coefficient});
          }
        }
      },
      [](const Incidence& x, const Incidence& y) { return x.record < y.record; });
  // Every a is a kept cell.
  const Incidence* incidences = m_coboundaryRecords.begin(0);
  m_targets.resize(records);
  parallelFor(blocks, [&](std::size_t block) {
    const std::size_t end = std::min(records, (block + 1) * recordsPerBlock);
    for (std::size_t r = block * recordsPerBlock; r < end; ++r) {
      const Cell a = reductions.a(r);
      const std::size_t rank = static_cast<std::size_t>(keptRankOf(a));
      m_targets[r] = {a, static_cast<std::uint32_t>(m_coboundaryRecords.begin(rank) - incidences),
                      static_cast<std::uint32_t>(m_coboundaryRecords.end(rank) - incidences)};
    }
  });
  if (wide.load()) indexWideCoefficients(blocks, recordsPerBlock, limit);
  m_indexedForRestoring = true;
}

// Counted per record over blocks of records, then written in place.
template <int dim>
void ChainTransport<dim>::indexWideCoefficients(std::size_t blocks, std::size_t recordsPerBlock, int limit) {
  const auto& reductions = m_complex->reductions();
  const std::size_t records = reductions.size();
  std::vector<std::uint32_t> start(records + 1, 0);
  auto forEachWide = [&](std::size_t r, const auto& take) {
    for (const auto& entry : reductions.coboundaryB(r))
      if (coefficientByte(entry.second, limit) == noCoefficient && keptRankOf(entry.first) >= 0) take(entry);
  };
  parallelFor(blocks, [&](std::size_t block) {
    const std::size_t end = std::min(records, (block + 1) * recordsPerBlock);
    for (std::size_t r = block * recordsPerBlock; r < end; ++r) forEachWide(r, [&](const auto&) { ++start[r + 1]; });
  });
  std::uint64_t total = 0;
  for (std::size_t r = 0; r < records; ++r) {
    total += start[r + 1];
    if (total > UINT32_MAX) throw std::length_error("ChainTransport: more than 2^32 coefficients beside the index");
    start[r + 1] = static_cast<std::uint32_t>(total);
  }
  if (total == 0) return;
  m_wideCoefficients.resize(total);
  parallelFor(blocks, [&](std::size_t block) {
    const std::size_t end = std::min(records, (block + 1) * recordsPerBlock);
    for (std::size_t r = block * recordsPerBlock; r < end; ++r) {
      std::uint32_t at = start[r];
      forEachWide(r, [&](const auto& entry) { m_wideCoefficients[at++] = {entry.first, entry.second}; });
    }
  });
  m_wideStart = std::move(start);
}

template <int dim>
void ChainTransport<dim>::releaseRestoreIndex() {
  m_coboundaryRecords = OffsetLists<Incidence, std::uint32_t>();
  m_targets = std::vector<RecordTarget>();
  m_wideStart = std::vector<std::uint32_t>();
  m_wideCoefficients = std::vector<WideCoefficient>();
  m_indexedForRestoring = false;
}

template <int dim>
typename ChainTransport<dim>::RecordBits ChainTransport<dim>::recordBits(int r) const {
  const auto& record = m_reduced->m_reductionPairs[static_cast<std::size_t>(r)];
  if constexpr (Coefficients::z2Log) {
    return {record.a, record.b};
  } else {
    return {bitOf(record.a), bitOf(record.b)};
  }
}

template <int dim>
std::int64_t ChainTransport<dim>::bitOf(Cell cell) const {
  std::int64_t bit = 0;
  for (int i = 0; i < dim; ++i) bit += m_bitStep[i] * cell.coordinate(i);
  return bit;
}

template <int dim>
std::int64_t ChainTransport<dim>::keptRankOf(Cell cell) const {
  std::int64_t bit = 0;
  for (int i = 0; i < dim; ++i) {
    const int x = cell.coordinate(i);
    if (x >= m_axisSize[i]) return -1;
    bit += m_bitStep[i] * x;
  }
  std::uint32_t rank = 0;
  return m_kept.find(bit, rank) ? static_cast<std::int64_t>(rank) : -1;
}

template <int dim>
int ChainTransport<dim>::algebraicRecordOf(Cell cell) const {
  const std::int64_t rank = keptRankOf(cell);
  return rank < 0 ? -1 : m_algebraicRecordByRank[static_cast<std::size_t>(rank)];
}

template <int dim>
typename ChainTransport<dim>::Scalar ChainTransport<dim>::coefficientIn(const Incidence& incidence, Cell cell) const {
  if (incidence.coefficient != noCoefficient) return Scalar(static_cast<int>(incidence.coefficient));
  const std::size_t r = static_cast<std::size_t>(incidence.record);
  const WideCoefficient* first = m_wideCoefficients.data() + m_wideStart[r];
  const WideCoefficient* last = m_wideCoefficients.data() + m_wideStart[r + 1];
  const WideCoefficient* at =
      std::lower_bound(first, last, cell, [](const WideCoefficient& w, Cell c) { return w.cell < c; });
  if (at == last || at->cell != cell)
    throw std::logic_error("ChainTransport: a coefficient missing beside the restore index");
  return at->value;
}

template <int dim>
typename ChainTransport<dim>::Cell ChainTransport<dim>::startVertex(const typename CellSet::Pair& start) const {
  if constexpr (Coefficients::z2Log) {
    return m_reduced->cellOfBit(start.a);
  } else {
    return start.a;
  }
}

template <int dim>
typename ChainTransport<dim>::Cell ChainTransport<dim>::baseVertexOf(std::uint32_t pair) const {
  // The last start record before the pair record: the last with at most `pair` pairs before.
  auto it = std::upper_bound(m_starts.begin(), m_starts.end(), pair,
                             [](std::uint32_t p, const Start& start) { return p < start.pairsBefore; });
  return (it - 1)->vertex;
}

template <int dim>
void ChainTransport<dim>::restore(ChainType& chain) const {
  if (!m_indexedForRestoring) throw std::logic_error("ChainTransport: restoring without the restore index");
  restoreAlgebraic(chain);
  if (chainDimension(chain) == 0) return;
  restoreCoreduction(chain);
}

template <int dim>
void ChainTransport<dim>::project(ChainType& chain) const {
  ChainType source = std::move(chain);
  projectEach(1, [&](std::size_t, ChainType& one) { one = std::move(source); },
              [&](std::size_t, ChainType& projection) { chain = std::move(projection); });
}

// The coreduction's part chain by chain; the algebraic part by dimension, for all chains
// of a dimension at once.
template <int dim>
void ChainTransport<dim>::projectEach(std::size_t count, const ChainSource& chainAt, const ChainSink& take) const {
  std::vector<ChainType> reduced(count);
  parallelFor(count, [&](std::size_t c) {
    ChainType chain;
    chainAt(c, chain);
    reduced[c] = projectedByCoreduction(chain);
  });
  std::vector<std::vector<std::size_t>> byDimension(dim + 1);
  for (std::size_t c = 0; c < reduced.size(); ++c) {
    if (reduced[c].empty()) {
      take(c, reduced[c]);
    } else {
      byDimension[static_cast<std::size_t>(chainDimension(reduced[c]))].push_back(c);
    }
  }
  const auto recordOf = [this](Cell cell) { return algebraicRecordOf(cell); };
  for (int d = 0; d <= dim; ++d) {
    const std::vector<std::size_t>& which = byDimension[static_cast<std::size_t>(d)];
    if (!which.empty()) ProjectionMemo<Cell, Scalar>::project(m_complex->reductions(), d, recordOf, reduced, which, take);
  }
}

// Records from the last to the first; a record of the chain's dimension changes the
// coefficient of a by minus the scalar product s of the chain with coboundaryB. A record
// is reached only when a cell of its coboundaryB is set (a term of the chain, or the a of
// a later record), and each such cell adds its share of s as it is set: a record's s is
// complete when it comes out of the queue, and no record's coboundaryB is read (those of a
// noisy level hold a hundred terms each, and most records reached have s = 0). The kept
// cells' coefficients are summed by bit index (bit order is the order of cells); other
// cells take no part.
template <int dim>
void ChainTransport<dim>::restoreAlgebraic(ChainType& chain) const {
  using S = Scalar;
  using Entry = typename ChainType::Entry;
  if (chain.empty()) return;
  const int d = chainDimension(chain);
  ScratchLease lease(*m_scratch);
  SparseAccumulator<Cell, S>& terms = lease.sum().terms;
  terms.reset(static_cast<std::size_t>(maxCellBitIndex<dim>()) + 1);
  auto indexOf = [&](Cell cell) { return static_cast<std::uint32_t>(bitOf(cell)); };
  ShareQueue<S>& queue = lease.sum().shares;
  queue.clear();
  // The shares of a cell set to x: x times its coefficient in each coboundaryB that
  // holds it (those listed in [i, last)), of the records below `below`.
  auto pushShares = [&](Cell cell, const Incidence* i, const Incidence* last, S x, int below) {
    for (; i != last && i->record < below; ++i) queue.push(i->record, wrappingProduct(x, coefficientIn(*i, cell)));
  };
  // Cells of another dimension stay as they are: they meet no record of dimension d.
  std::vector<Entry> passive;
  for (const auto& entry : chain) {
    const std::int64_t rank = keptRankOf(entry.first);
    if (rank < 0) {
      passive.push_back(entry);
      continue;
    }
    terms.set(indexOf(entry.first), entry.first, entry.second);
    if (entry.first.dimension() == d)
      pushShares(entry.first, m_coboundaryRecords.begin(static_cast<std::size_t>(rank)),
                 m_coboundaryRecords.end(static_cast<std::size_t>(rank)), entry.second, INT_MAX);
  }
  // Only records of dimension d have shares: the cells of a coboundaryB are of its
  // record's dimension.
  const Incidence* incidences = m_coboundaryRecords.begin(0);
  while (!queue.empty()) {
    S s(0);
    const int r = queue.pop(s);
    if (s == S(0)) continue;
    const RecordTarget& target = m_targets[static_cast<std::size_t>(r)];
    const S share = wrappingNegation(s);
    terms.add(indexOf(target.a), target.a, share);
    pushShares(target.a, incidences + target.first, incidences + target.last, share, r);
  }
  ChainType restored;
  terms.drain([&](Cell g, S x) { restored.append(g, x); });
  chain = passive.empty() ? std::move(restored) : mergeDisjoint(restored, passive);
}

// Records from the last to the first; a pair record whose face b has a coface in the
// chain may add its removed cell a. Candidates are the records of faces of chain cells,
// found by their face entries, which also give a: the records themselves are not read.
// The coefficients of the growing chain are summed by bit index (bit order is the order
// of cells), so that a coface's coefficient is one lookup in a sum of the chain's size.
template <int dim>
void ChainTransport<dim>::restoreCoreduction(ChainType& chain) const {
  using S = Scalar;
  using Entry = typename ChainType::Entry;
  constexpr bool z2 = Coefficients::z2Log;
  ScratchLease lease(*m_scratch);
  SparseAccumulator<Cell, S>& coefficients = lease.sum().terms;
  coefficients.reset(static_cast<std::size_t>(maxCellBitIndex<dim>()) + 1);
  std::vector<Entry> outside;  // cells outside the full set: carried over unchanged

  // A face entry in the high half (the last record first), the code of the face b in the
  // low half: the face comes with the record, so no cell is decoded from a bit.
  RecordQueue<std::uint64_t, std::less<std::uint64_t>> queue;
  // The faces of x that are faces b of pair records, but skipBit (the face b of the record
  // that added x, or -1): their ranks, whose entries start loading here (they miss the
  // cache) and are read when the records are queued.
  struct Face {
    std::uint32_t rank;
    Cell cell;
  };
  auto recordFacesOf = [&](Cell x, std::int64_t bit, std::int64_t skipBit, Face* faces) {
    int n = 0;
    for (int k = 0; k < dim; ++k) {
      if (!x.isOdd(k)) continue;
      for (const int side : {-1, 1}) {
        const std::int64_t faceBit = bit + side * m_bitStep[k];
        std::uint32_t rank = 0;
        if (faceBit == skipBit || !m_faces.find(faceBit, rank)) continue;
        __builtin_prefetch(&m_faceEntry[rank]);
        faces[n++] = {rank, side < 0 ? x.lower(k) : x.upper(k)};
      }
    }
    return n;
  };
  // Queues the records of the faces whose entries are below `below`.
  auto pushRecords = [&](const Face* faces, int n, std::uint32_t below) {
    for (int i = 0; i < n; ++i) {
      const std::uint32_t entry = m_faceEntry[faces[i].rank];
      if (entry < below) queue.push((static_cast<std::uint64_t>(entry) << 32) | faces[i].cell.code);
    }
  };
  Face faces[2 * dim];
  // Only cells of the full set are summed.
  auto coefficientAt = [&](std::int64_t bit) -> S { return coefficients[static_cast<std::uint32_t>(bit)]; };

  for (const auto& entry : chain) {
    if (z2 && !isOdd(entry.second)) continue;
    const S x = z2 ? S(1) : entry.second;
    const std::int64_t bit = bitOf(entry.first);
    if (m_kept.contains(bit) || removed(bit)) {
      coefficients.set(static_cast<std::uint32_t>(bit), entry.first, x);
    } else {
      outside.emplace_back(entry.first, x);
    }
  }
  for (const auto& entry : chain)
    if (!z2 || isOdd(entry.second)) pushRecords(faces, recordFacesOf(entry.first, bitOf(entry.first), -1, faces), UINT32_MAX);

  while (!queue.empty()) {
    const std::uint64_t item = queue.pop();
    const std::uint32_t faceEntry = static_cast<std::uint32_t>(item >> 32);
    const std::uint32_t direction = faceEntry % directions;
    const int axisOfA = static_cast<int>(direction / 2);
    const Cell b(static_cast<std::uint32_t>(item));
    const std::int64_t bBit = bitOf(b);
    const bool aAbove = (direction & 1u) != 0;
    const Cell a = aAbove ? b.upper(axisOfA) : b.lower(axisOfA);
    const std::int64_t aBit = aAbove ? bBit + m_bitStep[axisOfA] : bBit - m_bitStep[axisOfA];
    const int faceCount = recordFacesOf(a, aBit, bBit, faces);
    // The coboundary of b in the grid: over the integers +w at b - e_k and -w at b + e_k.
    int w = 1;
    int count = 0;
    S s(0);
    S signOfA(0);
    for (int k = 0; k < dim; ++k) {
      if (b.isOdd(k)) {
        w = -w;
        continue;
      }
      const S lower = coefficientAt(bBit - m_bitStep[k]);
      const S upper = coefficientAt(bBit + m_bitStep[k]);
      if constexpr (z2) {
        count += (lower != S(0) ? 1 : 0) + (upper != S(0) ? 1 : 0);
      } else {
        s = wrappingSum(s, wrappingProduct(S(w), lower));
        s = wrappingSum(s, wrappingProduct(S(-w), upper));
      }
      if (k == axisOfA) signOfA = aAbove ? S(-w) : S(w);
    }
    const S t = z2 ? S(count % 2) : wrappingProduct(wrappingNegation(s), signOfA);
    if (t == S(0)) continue;
    coefficients.set(static_cast<std::uint32_t>(aBit), a, t);
    pushRecords(faces, faceCount, faceEntry - direction);
  }

  ChainType restored;
  restored.reserve(coefficients.terms());
  coefficients.drain([&](Cell g, S x) { restored.append(g, x); });
  chain = outside.empty() ? std::move(restored) : mergeDisjoint(restored, outside);
}

// Records from the first to the last. Cells removed by the coreduction leave a chain
// of dimension 1 or more; a removed vertex moves to the start vertex of its part.
template <int dim>
typename ChainTransport<dim>::ChainType ChainTransport<dim>::projectedByCoreduction(const ChainType& chain) const {
  using S = Scalar;
  using Entry = typename ChainType::Entry;
  constexpr bool z2 = Coefficients::z2Log;
  if (chain.empty()) return chain;

  if (chainDimension(chain) > 0) {
    // The kept cells, still in order. They are counted first: the chains of a grade are
    // all held until the algebraic part, and most of a restored chain's cells are removed
    // here, so room for the whole chain would be mostly unused.
    const auto keeps = [&](const Entry& entry) { return (!z2 || isOdd(entry.second)) && !removed(bitOf(entry.first)); };
    std::size_t count = 0;
    for (const auto& entry : chain) count += keeps(entry) ? 1 : 0;
    ChainType kept;
    kept.reserve(count);
    for (const auto& entry : chain)
      if (keeps(entry)) kept.append(entry.first, z2 ? S(1) : entry.second);
    return kept;
  }
  std::vector<Entry> moved;
  moved.reserve(chain.size());
  for (const auto& entry : chain) {
    if (z2 && !isOdd(entry.second)) continue;
    const S x = z2 ? S(1) : entry.second;
    // A removed vertex is the face b of its record. One step suffices: the coreduction
    // never removes a start vertex after its start record (it is restored to the set), so
    // the base vertex is not moved on again.
    std::uint32_t rank = 0;
    const bool moves = m_faces.find(bitOf(entry.first), rank);
    moved.emplace_back(moves ? baseVertexOf(m_faceEntry[rank] / directions) : entry.first, x);
  }
  ChainType result = ChainType::fromUnsorted(std::move(moved));
  if constexpr (z2) {
    std::vector<Entry> parity;
    for (const auto& entry : result)
      if (isOdd(entry.second)) parity.emplace_back(entry.first, S(1));
    result = ChainType::fromUnsorted(std::move(parity));
  }
  return result;
}

template class ChainTransport<2>;
template class ChainTransport<3>;
