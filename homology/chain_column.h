#ifndef VORREL_HOMOLOGY_CHAIN_COLUMN_H
#define VORREL_HOMOLOGY_CHAIN_COLUMN_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

// One chain per generator slot of a dimension (its boundaries, or its coboundaries), held
// either for every slot or only for the listed slots that can ever have terms: the chain of
// any other slot is empty and stays so. A column that was never allocated has no chains.
template <typename ChainType>
class ChainColumn {
 public:
  // A chain for each of the slots 0 .. n - 1.
  void allocateAll(std::size_t n) {
    m_listed = false;
    m_slots = std::vector<std::uint32_t>();
    m_chains = std::vector<ChainType>(n);
  }
  // Chains for the given slots only (ascending, distinct).
  void allocateFor(std::vector<std::uint32_t> slots) {
    m_listed = true;
    m_chains = std::vector<ChainType>(slots.size());
    m_slots = std::move(slots);
  }

  // The chain of slot i; nullptr when the slot has none.
  ChainType* find(std::size_t i) {
    return const_cast<ChainType*>(static_cast<const ChainColumn&>(*this).find(i));
  }
  const ChainType* find(std::size_t i) const {
    if (!m_listed) return &m_chains[i];
    auto it = std::lower_bound(m_slots.begin(), m_slots.end(), static_cast<std::uint32_t>(i));
    return it != m_slots.end() && *it == i ? &m_chains[static_cast<std::size_t>(it - m_slots.begin())]
                                           : nullptr;
  }
  // The chain of slot i, empty when the slot has none.
  const ChainType& at(std::size_t i) const {
    static const ChainType none{};
    const ChainType* chain = find(i);
    return chain != nullptr ? *chain : none;
  }
  // The chain of a slot that has one, to change it.
  ChainType& operator[](std::size_t i) {
    ChainType* chain = find(i);
    if (chain == nullptr) throw std::logic_error("ChainColumn: a chain written where none can be");
    return *chain;
  }
  // Keeps the chains of the slots for which keep(slot, chain) holds and frees the others,
  // when the chains kept are few against the slots (a listed chain costs 4 bytes more and a
  // search to find); otherwise only the others' terms. A chain freed must be empty, and stay
  // so, for a column to read the same.
  template <typename Keep>
  void retain(std::size_t n, const Keep& keep) {
    std::size_t kept = 0;
    forEachChain([&](std::size_t i, ChainType& chain) { kept += keep(i, chain) ? 1 : 0; });
    if (!m_listed && kept >= n / 8) {
      for (std::size_t i = 0; i < m_chains.size(); ++i)
        if (!keep(i, m_chains[i])) m_chains[i] = ChainType();
      return;
    }
    std::vector<std::uint32_t> slots;
    std::vector<ChainType> chains;
    slots.reserve(kept);
    chains.reserve(kept);
    forEachChain([&](std::size_t i, ChainType& chain) {
      if (!keep(i, chain)) return;
      slots.push_back(static_cast<std::uint32_t>(i));
      chains.push_back(std::move(chain));
    });
    m_listed = true;
    m_slots = std::move(slots);
    m_chains = std::move(chains);
  }
  // Empties the chain of slot i and frees its terms.
  void clear(std::size_t i) {
    if (ChainType* chain = find(i)) *chain = ChainType();
  }

 private:
  // f(slot, chain) for every chain held, in slot order.
  template <typename F>
  void forEachChain(const F& f) {
    for (std::size_t k = 0; k < m_chains.size(); ++k) f(m_listed ? m_slots[k] : k, m_chains[k]);
  }

  bool m_listed = true;
  std::vector<std::uint32_t> m_slots;  // when listed
  std::vector<ChainType> m_chains;     // by slot, or by position in m_slots
};

#endif
