#include "homology/chain_transport.h"

#include <algorithm>
#include <climits>
#include <functional>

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

// Record indices, the largest first (logs walked from the last record to the first).
using BackwardQueue = RecordQueue<int, std::less<int>>;
// A coreduction record with the code of its face b in the low half, the last record
// first: the face comes with the record, so no cell is decoded from a bit.
using BackwardFaceQueue = RecordQueue<std::uint64_t, std::less<std::uint64_t>>;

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
// box and one over each log; the per-cell record lists are filled in log order, so each
// is ascending without a sort.
template <int dim>
ChainTransport<dim>::ChainTransport(const CellSet& full, const CellSet& reduced,
                                    const Complex& complex)
    : m_reduced(&reduced), m_complex(&complex) {
  const std::int64_t* stride = reduced.getStride();
  for (int i = 0; i < dim; ++i) {
    m_bitStep[i] = i == 0 ? 1 : 32 * stride[i];
    m_axisSize[i] = reduced.axisSize(i);
  }
  const Word* fullWords = full.words();
  const Word* reducedWords = reduced.words();
  const std::size_t length = static_cast<std::size_t>(full.getLength());
  m_full = BitRankIndex(length, [=](std::size_t w) { return fullWords[w]; });
  m_coreductionEntry.assign(m_full.count(), keptCell);

  const auto& log = reduced.m_reductionPairs;
  for (std::size_t r = 0; r < log.size(); ++r) {
    const RecordBits bits = recordBits(static_cast<int>(r));
    if (bits.a == bits.b) {
      m_startRecords.push_back(static_cast<int>(r));
      continue;
    }
    const std::uint32_t entry = static_cast<std::uint32_t>(r) << 1;
    m_coreductionEntry[m_full.rank(bits.a)] = entry;
    m_coreductionEntry[m_full.rank(bits.b)] = entry | 1u;
  }

  m_kept = BitRankIndex(length, [=](std::size_t w) { return reducedWords[w]; });
  m_algebraicRecordByRank.assign(m_kept.count(), -1);
  m_coboundaryRecords = OffsetLists<int, std::uint32_t>(m_kept.count(), "The coboundary terms of the algebraic log");
  const auto& reductions = complex.reductions();
  for (std::size_t r = 0; r < reductions.size(); ++r) {
    for (const Cell cell : {reductions[r].a, reductions[r].b}) {
      const std::int64_t rank = keptRankOf(cell);
      if (rank >= 0 && m_algebraicRecordByRank[static_cast<std::size_t>(rank)] < 0)
        m_algebraicRecordByRank[static_cast<std::size_t>(rank)] = static_cast<int>(r);
    }
    for (const auto& entry : reductions[r].coboundaryB) {
      const std::int64_t rank = keptRankOf(entry.first);
      if (rank >= 0) m_coboundaryRecords.count(static_cast<std::size_t>(rank));
    }
  }
  m_coboundaryRecords.endCounting();
  for (std::size_t r = 0; r < reductions.size(); ++r) {
    for (const auto& entry : reductions[r].coboundaryB) {
      const std::int64_t rank = keptRankOf(entry.first);
      if (rank >= 0) m_coboundaryRecords.add(static_cast<std::size_t>(rank), static_cast<int>(r));
    }
  }
  m_coboundaryRecords.endAdding();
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
std::uint32_t ChainTransport<dim>::coreductionEntryOf(std::int64_t bit) const {
  std::uint32_t rank = 0;
  return m_full.find(bit, rank) ? m_coreductionEntry[rank] : keptCell;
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
typename ChainTransport<dim>::Cell ChainTransport<dim>::baseVertexOf(int record) const {
  auto it = std::upper_bound(m_startRecords.begin(), m_startRecords.end(), record);
  const auto& start = m_reduced->m_reductionPairs[static_cast<std::size_t>(*(it - 1))];
  if constexpr (Coefficients::z2Log) {
    return m_reduced->cellOfBit(start.a);
  } else {
    return start.a;
  }
}

template <int dim>
void ChainTransport<dim>::restore(ChainType& chain) const {
  restoreAlgebraic(chain);
  if (chainDimension(chain) == 0) return;
  restoreCoreduction(chain);
}

template <int dim>
void ChainTransport<dim>::project(ChainType& chain) const {
  chain = std::move(projected(1, [&](std::size_t, ChainType& one) { one = chain; })[0]);
}

// The coreduction's part chain by chain; the algebraic part by dimension, for all chains
// of a dimension at once.
template <int dim>
std::vector<typename ChainTransport<dim>::ChainType> ChainTransport<dim>::projected(
    std::size_t count, const ChainSource& chainAt) const {
  std::vector<ChainType> result(count);
  parallelFor(count, [&](std::size_t c) {
    ChainType chain;
    chainAt(c, chain);
    result[c] = projectedByCoreduction(chain);
  });
  std::vector<std::vector<std::size_t>> byDimension(dim + 1);
  for (std::size_t c = 0; c < result.size(); ++c)
    if (!result[c].empty()) byDimension[static_cast<std::size_t>(chainDimension(result[c]))].push_back(c);
  const auto recordOf = [this](Cell cell) { return algebraicRecordOf(cell); };
  for (int d = 0; d <= dim; ++d) {
    const std::vector<std::size_t>& which = byDimension[static_cast<std::size_t>(d)];
    if (!which.empty()) ProjectionMemo<Cell, Scalar>::project(m_complex->reductions(), d, recordOf, result, which);
  }
  return result;
}

// Records from the last to the first; a record of the chain's dimension changes the
// coefficient of a by the scalar product of the chain with coboundaryB, so only records
// whose coboundaryB meets the chain can act. The kept cells' coefficients are summed by
// bit index (bit order is the order of cells), so that a term of coboundaryB costs no rank
// lookup; other cells take no part.
template <int dim>
void ChainTransport<dim>::restoreAlgebraic(ChainType& chain) const {
  using S = Scalar;
  using Entry = typename ChainType::Entry;
  if (chain.empty()) return;
  const int d = chainDimension(chain);
  const auto& reductions = m_complex->reductions();
  ScratchLease lease(*m_scratch);
  SparseAccumulator<Cell, S>& terms = lease.sum();
  terms.reset(static_cast<std::size_t>(maxCellBitIndex<dim>()) + 1);
  auto indexOf = [&](Cell cell) { return static_cast<std::uint32_t>(bitOf(cell)); };
  BackwardQueue queue;
  auto pushRecordsMeeting = [&](std::int64_t rank, int below) {
    const int* last = m_coboundaryRecords.end(static_cast<std::size_t>(rank));
    for (const int* r = m_coboundaryRecords.begin(static_cast<std::size_t>(rank)); r != last && *r < below; ++r)
      queue.push(*r);
  };
  std::vector<Entry> passive;
  for (const auto& entry : chain) {
    const std::int64_t rank = keptRankOf(entry.first);
    if (rank < 0) {
      passive.push_back(entry);
      continue;
    }
    terms.set(indexOf(entry.first), entry.first, entry.second);
    pushRecordsMeeting(rank, INT_MAX);
  }
  while (!queue.empty()) {
    const int r = queue.pop();
    const auto& record = reductions[static_cast<std::size_t>(r)];
    if (record.dim != d) continue;
    S s(0);
    // Every cell of coboundaryB is kept.
    for (const auto& entry : record.coboundaryB) s += entry.second * terms[indexOf(entry.first)];
    if (s == S(0)) continue;
    terms.add(indexOf(record.a), record.a, -s);
    pushRecordsMeeting(keptRankOf(record.a), r);
  }
  ChainType restored;
  terms.drain([&](Cell g, S x) { restored.append(g, x); });
  chain = passive.empty() ? std::move(restored) : mergeDisjoint(restored, passive);
}

// Records from the last to the first; a pair record whose face b has a coface in the
// chain may add its removed cell a. Candidates are the records of faces of chain cells.
// The coefficients of the growing chain are summed by bit index (bit order is the order
// of cells), so that a coface's coefficient is one lookup in a sum of the chain's size.
template <int dim>
void ChainTransport<dim>::restoreCoreduction(ChainType& chain) const {
  using S = Scalar;
  using Entry = typename ChainType::Entry;
  constexpr bool z2 = Coefficients::z2Log;
  ScratchLease lease(*m_scratch);
  SparseAccumulator<Cell, S>& coefficients = lease.sum();
  coefficients.reset(static_cast<std::size_t>(maxCellBitIndex<dim>()) + 1);
  std::vector<Entry> outside;  // cells outside the full set: carried over unchanged

  BackwardFaceQueue queue;
  // skipBit: the face b of the record that added x (its record is not below), or -1; it
  // is passed over without a lookup.
  auto pushFaceRecords = [&](Cell x, std::int64_t bit, int below, std::int64_t skipBit) {
    for (int k = 0; k < dim; ++k) {
      if (!x.isOdd(k)) continue;
      for (const int side : {-1, 1}) {
        const std::int64_t faceBit = bit + side * m_bitStep[k];
        if (faceBit == skipBit) continue;
        const std::uint32_t entry = coreductionEntryOf(faceBit);
        if (entry == keptCell || (entry & 1u) == 0) continue;
        const int r = static_cast<int>(entry >> 1);
        if (r >= below) continue;
        const Cell f = side < 0 ? x.lower(k) : x.upper(k);
        // The record is read when it leaves the queue: its load overlaps the others'.
        __builtin_prefetch(&m_reduced->m_reductionPairs[static_cast<std::size_t>(r)]);
        queue.push((static_cast<std::uint64_t>(r) << 32) | f.code);
      }
    }
  };
  // Only cells of the full set are summed.
  auto coefficientAt = [&](std::int64_t bit) -> S { return coefficients[static_cast<std::uint32_t>(bit)]; };

  for (const auto& entry : chain) {
    if (z2 && !isOdd(entry.second)) continue;
    const S x = z2 ? S(1) : entry.second;
    const std::int64_t bit = bitOf(entry.first);
    if (m_full.contains(bit)) {
      coefficients.set(static_cast<std::uint32_t>(bit), entry.first, x);
    } else {
      outside.emplace_back(entry.first, x);
    }
  }
  for (const auto& entry : chain)
    if (!z2 || isOdd(entry.second)) pushFaceRecords(entry.first, bitOf(entry.first), INT_MAX, -1);

  while (!queue.empty()) {
    const std::uint64_t item = queue.pop();
    const int r = static_cast<int>(item >> 32);
    const Cell b(static_cast<std::uint32_t>(item));
    const std::int64_t bBit = bitOf(b);
    const std::int64_t aBit = recordBits(r).a;
    // The coboundary of b in the grid: over the integers +w at b - e_k and -w at b + e_k.
    Cell a;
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
        s += S(w) * lower - S(w) * upper;
      }
      if (bBit - m_bitStep[k] == aBit) {
        a = b.lower(k);
        signOfA = S(w);
      }
      if (bBit + m_bitStep[k] == aBit) {
        a = b.upper(k);
        signOfA = S(-w);
      }
    }
    const S t = z2 ? S(count % 2) : -s * signOfA;
    if (t == S(0)) continue;
    coefficients.set(static_cast<std::uint32_t>(aBit), a, t);
    pushFaceRecords(a, aBit, r, bBit);
  }

  ChainType restored;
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
    // The kept cells, still in order.
    ChainType kept;
    kept.reserve(chain.size());
    for (const auto& entry : chain) {
      if (z2 && !isOdd(entry.second)) continue;
      if (coreductionEntryOf(bitOf(entry.first)) == keptCell)
        kept.append(entry.first, z2 ? S(1) : entry.second);
    }
    return kept;
  }
  std::vector<Entry> moved;
  moved.reserve(chain.size());
  for (const auto& entry : chain) {
    if (z2 && !isOdd(entry.second)) continue;
    const S x = z2 ? S(1) : entry.second;
    const std::uint32_t e = coreductionEntryOf(bitOf(entry.first));
    // One step suffices: the coreduction never removes a start vertex after its start
    // record (it is restored to the set), so the base vertex is not moved on again.
    moved.emplace_back(e == keptCell ? entry.first : baseVertexOf(static_cast<int>(e >> 1)), x);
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
