#ifndef VORREL_HOMOLOGY_CHAIN_STORE_H
#define VORREL_HOMOLOGY_CHAIN_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "homology/chain.h"
#include "homology/chain_code.h"

// A table of chains of cells, immutable and compact: one byte buffer for all of them (as
// chain_code.h writes a chain) and the offset of each chain in it. Reading a chain decodes
// its entries in order, the same entries as were packed. The restored generators of 2-D
// noise take about a quarter of what they take as chains (8-byte entries in a block of
// their own per chain, grown by half).
template <typename Cell, typename S>
class ChainStore {
  using Reader = chain_code::ChainReader<Cell, S>;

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
      if (--m_left > 0) m_entry = m_reader.next();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    // Iterators of one chain's entries compare by the entries left.
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_left == b.m_left; }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.m_left != b.m_left; }

   private:
    friend class ChainStore;
    const_iterator(const Reader& reader, std::size_t left) : m_reader(reader), m_left(left) {
      if (m_left > 0) m_entry = m_reader.next();
    }

    Reader m_reader;
    std::size_t m_left = 0;
    Entry m_entry;
  };

  // The entries of one stored chain, decoded as they are read.
  class Entries {
   public:
    const_iterator begin() const { return const_iterator(m_reader, m_reader.entries()); }
    const_iterator end() const { return const_iterator(m_reader, 0); }
    std::size_t size() const { return m_reader.entries(); }
    bool empty() const { return size() == 0; }

   private:
    friend class ChainStore;
    explicit Entries(const std::uint8_t* chain) : m_reader(chain) {}
    Reader m_reader;
  };

  // Packs chains given in any order (each once, from any thread), then joins them.
  class Builder {
   public:
    explicit Builder(std::size_t chains) : m_parts(chains) {}
    // Packs chain c; calls for different c may run at once.
    void pack(std::size_t c, const ChainType& chain) {
      std::vector<std::uint8_t>& part = m_parts[c];
      const chain_code::ChainWriter<Cell, S> writer(chain);
      part.resize(writer.bytes() + chain_code::slack);
      writer.write(part.data());
      part.resize(writer.bytes());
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
      store.m_bytes.resize(bytes + chain_code::slack);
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
  Entries operator[](std::size_t c) const { return Entries(m_bytes.data() + m_offsets[c]); }
  // Replaces `chain` by stored chain c.
  void decode(std::size_t c, ChainType& chain) const {
    Reader reader(m_bytes.data() + m_offsets[c]);
    const std::size_t entries = reader.entries();
    chain.clear();
    chain.reserve(entries);
    for (std::size_t k = 0; k < entries; ++k) {
      const Entry entry = reader.next();
      chain.append(entry.first, entry.second);
    }
  }
  ChainType chain(std::size_t c) const {
    ChainType result;
    decode(c, result);
    return result;
  }
  // Bytes of the packed chains (without the offsets).
  std::size_t packedBytes() const { return m_bytes.empty() ? 0 : m_bytes.size() - chain_code::slack; }

  // The encoding is unique, so equal tables of chains have equal bytes.
  friend bool operator==(const ChainStore& a, const ChainStore& b) {
    return a.size() == b.size() && (a.empty() || (a.m_offsets == b.m_offsets && a.m_bytes == b.m_bytes));
  }
  friend bool operator!=(const ChainStore& a, const ChainStore& b) { return !(a == b); }

 private:
  std::vector<std::size_t> m_offsets;  // chain c is bytes m_offsets[c] .. m_offsets[c + 1]
  std::vector<std::uint8_t> m_bytes;   // and `slack` bytes after the last
};

#endif
