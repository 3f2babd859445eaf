#ifndef VORREL_HOMOLOGY_ALGEBRAIC_LOG_H
#define VORREL_HOMOLOGY_ALGEBRAIC_LOG_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "homology/chain.h"
#include "homology/entry_range.h"
#include "run/large_block_allocator.h"

// The log of algebraic reductions, flat: per record the pair and where its two chains
// start in one array of chain terms (boundaryA, then coboundaryB up to the next record).
template <typename G>
class AlgebraicLog {
 public:
  using Entry = typename Chain<G>::Entry;

  // The terms of one logged chain, in ascending generator order.
  using Terms = EntryRange<Entry>;

  // Generator a of dimension dim removed with its face b. boundaryA and coboundaryB are
  // multiplied by the coefficient (+1 or -1) of b in the boundary of a, so that
  // boundaryA holds b and coboundaryB holds a with coefficient 1.
  struct Record {
    int dim;
    G a;
    G b;
    Terms boundaryA;
    Terms coboundaryB;
  };

  std::size_t size() const { return m_records.size(); }
  bool empty() const { return m_records.empty(); }
  // Number of chain terms of all records.
  std::size_t terms() const { return m_terms.size(); }
  Record operator[](std::size_t r) const {
    const Stored& s = m_records[r];
    const Entry* terms = m_terms.data();
    const std::size_t end = r + 1 < m_records.size() ? m_records[r + 1].start : m_terms.size();
    return {s.dim, s.a, s.b, Terms(terms + s.start, terms + s.start + s.boundarySize),
            Terms(terms + s.start + s.boundarySize, terms + end)};
  }

  // Room for the given numbers of records and of terms in all their chains.
  void reserve(std::size_t records, std::size_t terms) {
    m_records.reserve(records);
    m_terms.reserve(terms);
  }
  // Maps the room reserved for the next `terms` terms ahead of their writes (see
  // populateLargeBlock): the log of a noisy level is gigabytes of fresh pages.
  void populateTermsAhead(std::size_t terms) {
    const std::size_t room = std::min(terms, m_terms.capacity() - m_terms.size());
    if (m_terms.capacity() * sizeof(Entry) >= largeBlockBytes)
      populateLargeBlock(m_terms.data() + m_terms.size(), room * sizeof(Entry));
  }
  void append(int dim, const G& a, const G& b, const Chain<G>& boundaryA, const Chain<G>& coboundaryB) {
    m_records.push_back({m_terms.size(), a, b, static_cast<std::uint32_t>(boundaryA.size()), dim});
    m_terms.insert(m_terms.end(), boundaryA.begin(), boundaryA.end());
    m_terms.insert(m_terms.end(), coboundaryB.begin(), coboundaryB.end());
  }
  // The same from terms that name their generators by slot (size(), slot(k) and coef(k)):
  // generatorA(slot) for the terms of boundaryA, generatorB(slot) for those of coboundaryB.
  template <typename SlotTerms, typename GeneratorA, typename GeneratorB>
  void append(int dim, const G& a, const G& b, const SlotTerms& boundaryA, GeneratorA generatorA,
              const SlotTerms& coboundaryB, GeneratorB generatorB) {
    m_records.push_back({m_terms.size(), a, b, static_cast<std::uint32_t>(boundaryA.size()), dim});
    for (std::size_t k = 0; k < boundaryA.size(); ++k)
      m_terms.emplace_back(generatorA(boundaryA.slot(k)), boundaryA.coef(k));
    for (std::size_t k = 0; k < coboundaryB.size(); ++k)
      m_terms.emplace_back(generatorB(coboundaryB.slot(k)), coboundaryB.coef(k));
  }

 private:
  struct Stored {
    std::uint64_t start;  // of boundaryA in m_terms
    G a;
    G b;
    std::uint32_t boundarySize;
    int dim;
  };
  std::vector<Stored, LargeBlockAllocator<Stored>> m_records;
  std::vector<Entry, LargeBlockAllocator<Entry>> m_terms;
};

#endif
