#include "homology/chain_transport.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace {

using Word = std::uint32_t;

template <typename ChainT>
int chainDimension(const ChainT& chain) {
  return chain.empty() ? -1 : chain.firstGenerator().dimension();
}

inline bool isOdd(int v) { return (v & 1) != 0; }
inline bool isOdd(quorl::vectalg::Z2Scalar v) { return v.value() != 0; }

// A heap of record indices popped in log order (ascending or descending), each once.
template <typename Compare>
class RecordQueue {
 public:
  void push(int r) {
    m_heap.push_back(r);
    std::push_heap(m_heap.begin(), m_heap.end(), Compare());
  }
  bool empty() const { return m_heap.empty(); }
  int pop() {
    const int r = top();
    while (!m_heap.empty() && top() == r) {
      std::pop_heap(m_heap.begin(), m_heap.end(), Compare());
      m_heap.pop_back();
    }
    return r;
  }

 private:
  int top() const { return m_heap.front(); }
  std::vector<int> m_heap;
};

// Pops the largest index first (logs walked from the last record to the first).
using BackwardQueue = RecordQueue<std::less<int>>;
// Pops the smallest index first.
using ForwardQueue = RecordQueue<std::greater<int>>;

}  // namespace

// Every lookup goes through rank indices over the two bitmaps, built in one pass over the
// box and one over each log; the per-cell record lists are filled in log order, so each
// is ascending without a sort.
template <int dim>
ChainTransport<dim>::ChainTransport(const CellSet& full, const CellSet& reduced,
                                    const Complex& complex)
    : m_full(&full), m_reduced(&reduced), m_complex(&complex) {
  const Word* fullWords = full.words();
  const Word* reducedWords = reduced.words();
  const std::size_t length = static_cast<std::size_t>(full.getLength());
  m_removed = BitRankIndex(length, [=](std::size_t w) { return fullWords[w] & ~reducedWords[w]; });
  m_recordByRank.assign(m_removed.count(), -1);

  const auto& log = reduced.m_reductionPairs;
  for (std::size_t r = 0; r < log.size(); ++r) {
    std::int64_t bits[2];
    if constexpr (Coefficients::z2Log) {
      bits[0] = log[r].a;
      bits[1] = log[r].b;
    } else {
      bits[0] = reduced.bitIndex(log[r].a);
      bits[1] = reduced.bitIndex(log[r].b);
    }
    if (bits[0] == bits[1]) {
      m_startRecords.push_back(static_cast<int>(r));
      continue;
    }
    for (const std::int64_t bit : bits)
      if (m_removed.contains(bit)) m_recordByRank[m_removed.rank(bit)] = static_cast<int>(r);
  }

  m_kept = BitRankIndex(length, [=](std::size_t w) { return reducedWords[w]; });
  m_algebraicRecordByRank.assign(m_kept.count(), -1);
  m_coboundaryStart.assign(m_kept.count() + 1, 0);
  const auto& reductions = complex.reductions();
  auto keptRank = [this](Cell cell, std::uint32_t& rank) {
    const std::int64_t bit = keptBitOf(cell);
    if (bit < 0 || !m_kept.contains(bit)) return false;
    rank = m_kept.rank(bit);
    return true;
  };
  std::uint32_t rank = 0;
  for (std::size_t r = 0; r < reductions.size(); ++r) {
    for (const Cell cell : {reductions[r].a, reductions[r].b})
      if (keptRank(cell, rank) && m_algebraicRecordByRank[rank] < 0)
        m_algebraicRecordByRank[rank] = static_cast<int>(r);
    for (const auto& entry : reductions[r].coboundaryB)
      if (keptRank(entry.first, rank)) ++m_coboundaryStart[rank + 1];
  }
  for (std::size_t i = 1; i < m_coboundaryStart.size(); ++i)
    m_coboundaryStart[i] += m_coboundaryStart[i - 1];
  m_coboundaryRecords.resize(m_coboundaryStart.back());
  std::vector<std::uint32_t> fill(m_coboundaryStart.begin(), m_coboundaryStart.end() - 1);
  for (std::size_t r = 0; r < reductions.size(); ++r)
    for (const auto& entry : reductions[r].coboundaryB)
      if (keptRank(entry.first, rank)) m_coboundaryRecords[fill[rank]++] = static_cast<int>(r);
}

template <int dim>
typename ChainTransport<dim>::RecordCells ChainTransport<dim>::recordCells(int r) const {
  const auto& record = m_reduced->m_reductionPairs[static_cast<std::size_t>(r)];
  if constexpr (Coefficients::z2Log) {
    return {m_reduced->cellOfBit(record.a), m_reduced->cellOfBit(record.b)};
  } else {
    return {record.a, record.b};
  }
}

template <int dim>
std::int64_t ChainTransport<dim>::keptBitOf(Cell cell) const {
  int coords[dim];
  cell.toCoordinates(coords);
  for (int i = 0; i < dim; ++i)
    if (coords[i] >= m_reduced->axisSize(i)) return -1;
  return m_reduced->bitIndex(coords);
}

template <int dim>
int ChainTransport<dim>::coreductionRecordOf(Cell cell) const {
  const std::int64_t bit = m_reduced->bitIndex(cell);
  return m_removed.contains(bit) ? m_recordByRank[m_removed.rank(bit)] : -1;
}

template <int dim>
int ChainTransport<dim>::algebraicRecordOf(Cell cell) const {
  const std::int64_t bit = keptBitOf(cell);
  if (bit < 0 || !m_kept.contains(bit)) return -1;
  return m_algebraicRecordByRank[m_kept.rank(bit)];
}

template <int dim>
std::pair<const int*, const int*> ChainTransport<dim>::recordsMeeting(Cell g) const {
  const std::int64_t bit = keptBitOf(g);
  if (bit < 0 || !m_kept.contains(bit)) return {nullptr, nullptr};
  const std::uint32_t rank = m_kept.rank(bit);
  const int* records = m_coboundaryRecords.data();
  return {records + m_coboundaryStart[rank], records + m_coboundaryStart[rank + 1]};
}

template <int dim>
typename ChainTransport<dim>::Cell ChainTransport<dim>::baseVertexOf(int record) const {
  auto it = std::upper_bound(m_startRecords.begin(), m_startRecords.end(), record);
  return recordCells(*(it - 1)).a;
}

template <int dim>
void ChainTransport<dim>::restore(ChainType& chain) const {
  restoreAlgebraic(chain);
  if (chainDimension(chain) == 0) return;
  restoreCoreduction(chain);
}

template <int dim>
void ChainTransport<dim>::project(ChainType& chain) const {
  projectCoreduction(chain);
  projectAlgebraic(chain);
}

// Records from the last to the first; a record of the chain's dimension changes the
// coefficient of a by the scalar product of the chain with coboundaryB, so only records
// whose coboundaryB meets the chain can act.
template <int dim>
void ChainTransport<dim>::restoreAlgebraic(ChainType& chain) const {
  using S = typename ChainType::Scalar;
  if (chain.empty()) return;
  const int d = chainDimension(chain);
  const auto& reductions = m_complex->reductions();
  BackwardQueue queue;
  auto pushRecordsMeeting = [&](Cell g, int below) {
    const auto records = recordsMeeting(g);
    for (const int* r = records.first; r != records.second && *r < below; ++r) queue.push(*r);
  };
  for (const auto& entry : chain) pushRecordsMeeting(entry.first, INT_MAX);
  while (!queue.empty()) {
    const int r = queue.pop();
    const auto& record = reductions[static_cast<std::size_t>(r)];
    if (record.dim != d) continue;
    S s(0);
    for (const auto& entry : record.coboundaryB) s += entry.second * chain.coefficient(entry.first);
    if (s == S(0)) continue;
    chain.add(record.a, -s);
    pushRecordsMeeting(record.a, r);
  }
}

// Records from the last to the first; a pair record whose face b has a coface in the
// chain may add its removed cell a. Candidates are the records of faces of chain cells.
template <int dim>
void ChainTransport<dim>::restoreCoreduction(ChainType& chain) const {
  using S = typename ChainType::Scalar;
  using Entry = typename ChainType::Entry;
  constexpr bool z2 = Coefficients::z2Log;

  std::vector<Entry> initial;
  initial.reserve(chain.size());
  for (const auto& entry : chain) {
    if constexpr (z2) {
      if (isOdd(entry.second)) initial.emplace_back(entry.first, S(1));
    } else {
      initial.push_back(entry);
    }
  }
  struct Added {
    int record;
    Cell cell;
    S coefficient;
  };
  std::vector<Added> added;  // in descending record order

  BackwardQueue queue;
  auto pushFaceRecords = [&](Cell x, int below) {
    for (int k = 0; k < dim; ++k) {
      if (!x.isOdd(k)) continue;
      for (const Cell f : {x.lower(k), x.upper(k)}) {
        const int r = coreductionRecordOf(f);
        if (r < 0 || r >= below) continue;
        const RecordCells cells = recordCells(r);
        if (cells.b == f && cells.a != f) queue.push(r);
      }
    }
  };
  auto coefficientOf = [&](Cell g) -> S {
    auto it = std::lower_bound(initial.begin(), initial.end(), g,
                               [](const Entry& e, Cell key) { return e.first < key; });
    if (it != initial.end() && it->first == g) return it->second;
    // Otherwise g can only be a cell added for its own record.
    const int r = coreductionRecordOf(g);
    if (r < 0) return S(0);
    auto at = std::lower_bound(added.begin(), added.end(), r,
                               [](const Added& e, int key) { return e.record > key; });
    return at != added.end() && at->record == r ? at->coefficient : S(0);
  };

  for (const Entry& entry : initial) pushFaceRecords(entry.first, INT_MAX);
  while (!queue.empty()) {
    const int r = queue.pop();
    const RecordCells cells = recordCells(r);
    const Cell b = cells.b;
    S t(0);
    if constexpr (z2) {
      int count = 0;
      for (int k = 0; k < dim; ++k) {
        if (b.isOdd(k)) continue;
        count += coefficientOf(b.lower(k)) != S(0) ? 1 : 0;
        count += coefficientOf(b.upper(k)) != S(0) ? 1 : 0;
      }
      if (count % 2 != 0) t = S(1);
    } else {
      // The signed coboundary of b in the grid: +w at b - e_k, -w at b + e_k.
      int w = 1;
      S s(0);
      S signOfA(0);
      for (int k = 0; k < dim; ++k) {
        if (b.isOdd(k)) {
          w = -w;
          continue;
        }
        s += S(w) * coefficientOf(b.lower(k)) - S(w) * coefficientOf(b.upper(k));
        if (b.lower(k) == cells.a) signOfA = S(w);
        if (b.upper(k) == cells.a) signOfA = S(-w);
      }
      t = -s * signOfA;
    }
    if (t == S(0)) continue;
    added.push_back({r, cells.a, t});
    pushFaceRecords(cells.a, r);
  }

  for (const Added& a : added) initial.emplace_back(a.cell, a.coefficient);
  chain = ChainType::fromUnsorted(std::move(initial));
}

// Records from the first to the last. Cells removed by the coreduction leave a chain
// of dimension 1 or more; a removed vertex moves to the start vertex of its part.
template <int dim>
void ChainTransport<dim>::projectCoreduction(ChainType& chain) const {
  using S = typename ChainType::Scalar;
  using Entry = typename ChainType::Entry;
  constexpr bool z2 = Coefficients::z2Log;
  if (chain.empty()) return;
  const int d = chainDimension(chain);

  std::vector<Entry> kept;
  kept.reserve(chain.size());
  for (const auto& entry : chain) {
    S x = entry.second;
    if constexpr (z2) {
      if (!isOdd(x)) continue;
      x = S(1);
    }
    const int r = coreductionRecordOf(entry.first);
    if (r < 0) {
      kept.emplace_back(entry.first, x);
    } else if (d == 0) {
      // One step suffices: the coreduction never removes a start vertex after its start
      // record (it is restored to the set), so the base vertex is not moved on again.
      kept.emplace_back(baseVertexOf(r), x);
    }
  }
  chain = ChainType::fromUnsorted(std::move(kept));
  if constexpr (z2) {
    if (d == 0) {
      std::vector<Entry> parity;
      for (const auto& entry : chain)
        if (isOdd(entry.second)) parity.emplace_back(entry.first, S(1));
      chain = ChainType::fromUnsorted(std::move(parity));
    }
  }
}

// Records from the first to the last: a record whose face b is in the chain subtracts
// that multiple of boundaryA; one whose a is in the chain removes a.
template <int dim>
void ChainTransport<dim>::projectAlgebraic(ChainType& chain) const {
  using S = typename ChainType::Scalar;
  if (chain.empty()) return;
  const int d = chainDimension(chain);
  const auto& reductions = m_complex->reductions();
  ForwardQueue queue;
  for (const auto& entry : chain) {
    const int r = algebraicRecordOf(entry.first);
    if (r >= 0) queue.push(r);
  }
  while (!queue.empty() && !chain.empty()) {
    const int r = queue.pop();
    const auto& record = reductions[static_cast<std::size_t>(r)];
    if (record.dim - 1 == d) {
      const S m = chain.coefficient(record.b);
      if (m == S(0)) continue;
      chain.addMultiple(record.boundaryA, -m);
      for (const auto& entry : record.boundaryA) {
        const int next = algebraicRecordOf(entry.first);
        if (next > r) queue.push(next);
      }
    } else if (record.dim == d) {
      chain.erase(record.a);
    }
  }
}

template class ChainTransport<2>;
template class ChainTransport<3>;
