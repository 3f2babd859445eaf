#ifndef VORREL_HOMOLOGY_CHAIN_STORE_H
#define VORREL_HOMOLOGY_CHAIN_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "algebra/z2_scalar.h"
#include "homology/chain.h"

// A table of chains of cells, immutable and compact: one byte buffer for all of them and
// the offset of each chain in it. A chain is its number of entries and then one token per
// entry, all unsigned base-128 varints; a token holds the difference of the entry's cell
// code to the previous one's (to 0 for the first), so ascending codes near each other take
// a byte or two. Integer coefficients +1 and -1 are folded into the token (3 d, 3 d + 1),
// any other follows it (3 d + 2, then the value zigzagged); Z2 coefficients are 1 and take
// nothing. Reading a chain decodes its entries in order, the same entries as were packed.
// Compared to chains of 8-byte entries in their own heap blocks, restored generators take
// about a sixth.
template <typename Cell, typename S>
class ChainStore {
 public:
  using ChainType = Chain<Cell, S>;
  using Entry = typename ChainType::Entry;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    const_iterator() = default;
    const Entry& operator*() const { return m_entry; }
    const Entry* operator->() const { return &m_entry; }
    const_iterator& operator++() {
      m_at = m_next;
      if (m_at != m_end) decode();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.m_at != b.m_at; }

   private:
    friend class ChainStore;
    const_iterator(const std::uint8_t* at, const std::uint8_t* end, std::uint32_t code)
        : m_at(at), m_end(end), m_code(code) {
      if (m_at != m_end) decode();
    }
    void decode() {
      const std::uint8_t* p = m_at;
      m_code += readEntry(p, m_entry.second);
      m_entry.first = Cell(m_code);
      m_next = p;
    }

    const std::uint8_t* m_at = nullptr;    // the current entry's token
    const std::uint8_t* m_next = nullptr;  // the next entry's
    const std::uint8_t* m_end = nullptr;
    std::uint32_t m_code = 0;
    Entry m_entry;
  };

  // The entries of one stored chain, decoded as they are read.
  class Entries {
   public:
    const_iterator begin() const { return const_iterator(m_first, m_end, 0); }
    const_iterator end() const { return const_iterator(m_end, m_end, 0); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

   private:
    friend class ChainStore;
    Entries(const std::uint8_t* at, const std::uint8_t* end) : m_end(end) {
      m_size = static_cast<std::size_t>(readVarint(at));
      m_first = at;
    }
    const std::uint8_t* m_first;
    const std::uint8_t* m_end;
    std::size_t m_size;
  };

  // Packs chains given in any order (each once, from any thread), then joins them.
  class Builder {
   public:
    explicit Builder(std::size_t chains) : m_parts(chains) {}
    // Packs chain c; calls for different c may run at once.
    void pack(std::size_t c, const ChainType& chain) {
      std::vector<std::uint8_t>& part = m_parts[c];
      part.resize(encodedBytes(chain));
      encode(chain, part.data());
    }
    // The store of the packed chains; each part is freed once copied.
    ChainStore finish() {
      ChainStore store;
      store.m_offsets.reserve(m_parts.size() + 1);
      std::size_t bytes = 0;
      store.m_offsets.push_back(0);
      for (const std::vector<std::uint8_t>& part : m_parts) {
        bytes += part.size();
        store.m_offsets.push_back(bytes);
      }
      store.m_bytes.resize(bytes);
      std::uint8_t* out = store.m_bytes.data();
      for (std::vector<std::uint8_t>& part : m_parts) {
        if (!part.empty()) std::memcpy(out, part.data(), part.size());
        out += part.size();
        part = std::vector<std::uint8_t>();
      }
      m_parts = std::vector<std::vector<std::uint8_t>>();
      return store;
    }

   private:
    std::vector<std::vector<std::uint8_t>> m_parts;
  };

  ChainStore() = default;
  explicit ChainStore(const std::vector<ChainType>& chains) {
    Builder builder(chains.size());
    for (std::size_t c = 0; c < chains.size(); ++c) builder.pack(c, chains[c]);
    *this = builder.finish();
  }

  // Number of chains.
  std::size_t size() const { return m_offsets.empty() ? 0 : m_offsets.size() - 1; }
  bool empty() const { return size() == 0; }
  Entries operator[](std::size_t c) const {
    return Entries(m_bytes.data() + m_offsets[c], m_bytes.data() + m_offsets[c + 1]);
  }
  // Replaces `chain` by stored chain c.
  void decode(std::size_t c, ChainType& chain) const {
    const Entries entries = (*this)[c];
    chain.clear();
    chain.reserve(entries.size());
    for (const Entry& entry : entries) chain.append(entry.first, entry.second);
  }
  ChainType chain(std::size_t c) const {
    ChainType result;
    decode(c, result);
    return result;
  }
  // Bytes of the packed chains (without the offsets).
  std::size_t packedBytes() const { return m_bytes.size(); }

  // The encoding is unique, so equal tables of chains have equal bytes.
  friend bool operator==(const ChainStore& a, const ChainStore& b) {
    return a.size() == b.size() && a.m_bytes == b.m_bytes && (a.empty() || a.m_offsets == b.m_offsets);
  }
  friend bool operator!=(const ChainStore& a, const ChainStore& b) { return !(a == b); }

 private:
  static constexpr bool z2 = std::is_same<S, quorl::vectalg::Z2Scalar>::value;
  static_assert(z2 || std::is_same<S, int>::value, "coefficients are Z2's or int");
  // Integer token kinds, the token's value modulo 3.
  static constexpr std::uint64_t plusOne = 0;
  static constexpr std::uint64_t minusOne = 1;
  static constexpr std::uint64_t escaped = 2;

  static std::size_t varintBytes(std::uint64_t v) {
    std::size_t n = 1;
    for (; v >= 0x80; v >>= 7) ++n;
    return n;
  }
  static std::uint8_t* writeVarint(std::uint64_t v, std::uint8_t* out) {
    for (; v >= 0x80; v >>= 7) *out++ = static_cast<std::uint8_t>(v | 0x80);
    *out++ = static_cast<std::uint8_t>(v);
    return out;
  }
  static std::uint64_t readVarint(const std::uint8_t*& p) {
    std::uint64_t v = *p++;
    if (v < 0x80) return v;
    v &= 0x7f;
    for (int shift = 7;; shift += 7) {
      const std::uint64_t byte = *p++;
      v |= (byte & 0x7f) << shift;
      if (byte < 0x80) return v;
    }
  }
  static std::uint32_t zigzag(int v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    return (u << 1) ^ (v < 0 ? ~std::uint32_t{0} : 0u);
  }
  static int unzigzag(std::uint32_t u) {
    const std::uint32_t v = (u >> 1) ^ (~(u & 1u) + 1u);
    int result;
    std::memcpy(&result, &v, sizeof result);
    return result;
  }

  // The entry's token (and escaped coefficient) as varints; the code difference wraps, so
  // any order of codes comes back, ascending ones in the fewest bytes.
  template <typename Write>
  static void forEachVarint(const ChainType& chain, Write&& write) {
    write(chain.size());
    std::uint32_t previous = 0;
    for (const Entry& entry : chain) {
      const std::uint64_t delta = entry.first.code - previous;
      previous = entry.first.code;
      if constexpr (z2) {
        write(delta);
      } else if (entry.second == 1) {
        write(3 * delta + plusOne);
      } else if (entry.second == -1) {
        write(3 * delta + minusOne);
      } else {
        write(3 * delta + escaped);
        write(zigzag(entry.second));
      }
    }
  }
  static std::size_t encodedBytes(const ChainType& chain) {
    std::size_t bytes = 0;
    forEachVarint(chain, [&](std::uint64_t v) { bytes += varintBytes(v); });
    return bytes;
  }
  static void encode(const ChainType& chain, std::uint8_t* out) {
    forEachVarint(chain, [&](std::uint64_t v) { out = writeVarint(v, out); });
  }
  // Reads one entry's token (and coefficient); returns its code difference.
  static std::uint32_t readEntry(const std::uint8_t*& p, S& coefficient) {
    const std::uint64_t token = readVarint(p);
    if constexpr (z2) {
      coefficient = S(1);
      return static_cast<std::uint32_t>(token);
    } else {
      const std::uint64_t kind = token % 3;
      coefficient = kind == plusOne ? 1 : kind == minusOne ? -1 : unzigzag(static_cast<std::uint32_t>(readVarint(p)));
      return static_cast<std::uint32_t>(token / 3);
    }
  }

  std::vector<std::size_t> m_offsets;  // chain c is bytes m_offsets[c] .. m_offsets[c + 1]
  std::vector<std::uint8_t> m_bytes;
};

#endif
