#ifndef VORREL_HOMOLOGY_CHAIN_H
#define VORREL_HOMOLOGY_CHAIN_H

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <utility>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "algebra/coefficients.h"
#include "algebra/z2_scalar.h"
#include "homology/inline_vector.h"

// A coefficient +1 or -1 (over Z2: 1).
inline bool isUnit(int v) { return v == 1 || v == -1; }
inline bool isUnit(quorl::vectalg::Z2Scalar v) { return v.value() == 1u; }

// One term of a chain: a generator and its coefficient.
template <typename G, typename S>
struct ChainEntry {
  G first;
  S second;

  ChainEntry() = default;
  ChainEntry(const G& g, const S& s) : first(g), second(s) {}
  friend bool operator==(const ChainEntry& x, const ChainEntry& y) {
    return x.first == y.first && x.second == y.second;
  }
};

// A linear combination of generators: a map from generator to non-zero coefficient in
// ascending generator order; an absent generator has coefficient 0.
// Stored as a sorted flat array (same order and lookups as an ordered map; sums of chains
// are linear merges) that holds up to four terms in place: the boundaries and
// coboundaries of cells mostly need no heap block.
template <typename G, typename S = Coefficients::Scalar>
class Chain {
 public:
  using Generator = G;
  using Scalar = S;
  using Entry = ChainEntry<G, S>;
  using Storage = InlineVector<Entry, 4>;
  using const_iterator = typename Storage::const_iterator;

  Chain() = default;
  // The chain g with coefficient 1.
  explicit Chain(const G& g) { m_entries.push_back(Entry(g, S(1))); }

  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  void clear() { m_entries.clear(); }
  void reserve(std::size_t n) { m_entries.reserve(n); }

  // The smallest generator; the chain must not be empty.
  const G& firstGenerator() const { return m_entries.front().first; }

  const_iterator find(const G& g) const {
    auto it = lowerBound(g);
    return it != m_entries.end() && it->first == g ? it : end();
  }
  bool contains(const G& g) const { return find(g) != end(); }
  S coefficient(const G& g) const {
    auto it = find(g);
    return it == end() ? S(0) : it->second;
  }

  // Sets the coefficient of g; 0 erases it.
  void set(const G& g, S value) {
    auto it = lowerBound(g);
    const bool present = it != m_entries.end() && it->first == g;
    if (value == S(0)) {
      if (present) m_entries.erase(it);
    } else if (present) {
      it->second = value;
    } else {
      m_entries.insert(it, Entry(g, value));
    }
  }
  // Adds value to the coefficient of g, erasing it when the sum is 0.
  void add(const G& g, S value) {
    if (value == S(0)) return;
    auto it = lowerBound(g);
    if (it != m_entries.end() && it->first == g) {
      it->second = checkedSum(it->second, value);
      if (it->second == S(0)) m_entries.erase(it);
    } else {
      m_entries.insert(it, Entry(g, value));
    }
  }
  void erase(const G& g) {
    auto it = lowerBound(g);
    if (it != m_entries.end() && it->first == g) m_entries.erase(it);
  }

  // Map-style access: inserts g with coefficient 0 when absent. The caller must not leave
  // a 0 behind (use set or add where a sum may cancel).
  S& operator[](const G& g) {
    auto it = lowerBound(g);
    if (it == m_entries.end() || it->first != g) it = m_entries.insert(it, Entry(g, S(0)));
    return it->second;
  }

  // Appends g after every generator present (g must be the largest); 0 is skipped.
  void append(const G& g, S value) {
    if (value != S(0)) m_entries.emplace_back(g, value);
  }

  // this := this + k * other, erasing the entries that become 0. The merge writes into
  // one reused buffer, so a sum allocates only when the chain outgrows its capacity; runs
  // of this chain between other's generators are found by binary search and copied whole
  // when other is much shorter.
  void addMultiple(const Chain& other, S k) {
    if (k == S(0) || other.empty()) return;
    static thread_local std::vector<Entry> merged;
    const std::size_t n = m_entries.size();
    const std::size_t m = other.size();
    if (merged.size() < n + m) merged.resize(n + m);
    Entry* out = merged.data();
    const Entry* a = m_entries.begin();
    const Entry* const aEnd = m_entries.end();
    const bool search = n > 16 * m;
    bool overflowed = false;
    for (const Entry& e : other) {
      const Entry* run = a;
      if (search) {
        run = lowerBound(a, aEnd, e.first);
      } else {
        while (run != aEnd && run->first < e.first) ++run;
      }
      out = std::copy(a, run, out);
      a = run;
      if (a != aEnd && a->first == e.first) {
        S sum;
        overflowed |= combinationOverflows(a->second, k, e.second, sum);
        if (sum != S(0)) *out++ = Entry(a->first, sum);
        ++a;
      } else {
        S term;
        overflowed |= productOverflows(k, e.second, term);
        *out++ = Entry(e.first, term);
      }
    }
    throwIfOverflowed(overflowed);
    out = std::copy(a, aEnd, out);
    m_entries.assign(merged.data(), out);
  }

  // k times this chain (k must be non-zero for a chain without zero entries).
  Chain multipliedBy(S k) const {
    Chain result;
    result.m_entries.reserve(m_entries.size());
    for (const Entry& e : m_entries) result.append(e.first, checkedProduct(k, e.second));
    return result;
  }

  // Multiplies every coefficient by a non-zero k in place (no entry becomes 0).
  void multiplyBy(S k) {
    bool overflowed = false;
    for (Entry& e : m_entries) overflowed |= productOverflows(k, e.second, e.second);
    throwIfOverflowed(overflowed);
  }

  // Builds a chain from entries in any order; equal generators are summed (modulo 2^32,
  // see wrappingSum: the replays of logs sum so), zeros dropped.
  static Chain fromUnsorted(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.first < y.first; });
    Chain result;
    result.m_entries.reserve(entries.size());
    for (const Entry& e : entries) {
      if (!result.m_entries.empty() && result.m_entries.back().first == e.first) {
        result.m_entries.back().second = wrappingSum(result.m_entries.back().second, e.second);
        if (result.m_entries.back().second == S(0)) result.m_entries.pop_back();
      } else if (e.second != S(0)) {
        result.m_entries.push_back(e);
      }
    }
    return result;
  }

  friend bool operator==(const Chain& x, const Chain& y) { return x.m_entries == y.m_entries; }
  friend bool operator!=(const Chain& x, const Chain& y) { return !(x == y); }

  // Writes "{g: c, g: c}".
  friend std::ostream& operator<<(std::ostream& out, const Chain& chain) {
    out << '{';
    bool first = true;
    for (const Entry& e : chain) {
      out << (first ? "" : ", ") << e.first << ": " << e.second;
      first = false;
    }
    return out << '}';
  }

 private:
  template <typename EntryPtr>
  static EntryPtr lowerBound(EntryPtr first, EntryPtr last, const G& g) {
    return std::lower_bound(first, last, g, [](const Entry& e, const G& key) { return e.first < key; });
  }
  Entry* lowerBound(const G& g) { return lowerBound(m_entries.begin(), m_entries.end(), g); }
  const Entry* lowerBound(const G& g) const {
    return lowerBound(m_entries.begin(), m_entries.end(), g);
  }

  Storage m_entries;
};

// Sum over the generators of x of x's coefficient times y's coefficient (absent = 0).
template <typename G, typename S>
S scalarProduct(const Chain<G, S>& x, const Chain<G, S>& y) {
  S sum(0);
  auto b = y.begin();
  for (const auto& e : x) {
    while (b != y.end() && b->first < e.first) ++b;
    if (b != y.end() && b->first == e.first) sum = checkedSum(sum, checkedProduct(e.second, b->second));
  }
  return sum;
}

#endif
