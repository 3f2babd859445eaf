#ifndef VORREL_HOMOLOGY_CHAIN_STORE_H
#define VORREL_HOMOLOGY_CHAIN_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "homology/chain.h"
#include "homology/chain_code.h"
#include "homology/row_code.h"

// A table of chains, immutable and compact: byte buffers of consecutive chains (as
// chain_code.h writes a chain of cells, or row_code.h a column of rows) and the place of
// each chain in them. Reading a chain decodes its entries in order, the same entries as
// were packed. The restored generators of 2-D noise take about a seventh of what they take
// as chains (8-byte entries in a block of their own per chain, grown by half). The packed
// chains are joined into buffers of a few megabytes, each part freed once copied: joining
// them into one buffer would hold the table twice at the end of packing, the largest item
// of a level of a noisy image.
template <typename Cell, typename S>
class ChainStore {
  // Cells with coordinate fields as chain_code.h writes them; plain numbers (the rows of a
  // matrix's columns) as row_code.h does.
  static constexpr bool cells = chain_code::hasCoordinateFields<Cell>;
  using Reader = std::conditional_t<cells, chain_code::ChainReader<Cell, S>, row_code::ColumnReader<Cell, S>>;
  using Writer = std::conditional_t<cells, chain_code::ChainWriter<Cell, S>, row_code::ColumnWriter<Cell, S>>;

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

  // Bytes of consecutive chains that a builder joins into one buffer by default (a single
  // chain that is larger takes one of its own). Few enough buffers that freeing a level's
  // table costs little.
  static constexpr std::size_t defaultSegmentBytes = std::size_t{16} << 20;

  // Packs chains given in any order (each once, from any thread), then joins them into
  // buffers of about segmentBytes.
  class Builder {
   public:
    explicit Builder(std::size_t chains, std::size_t segmentBytes = defaultSegmentBytes)
        : m_parts(chains), m_segmentBytes(segmentBytes) {}
    // Packs chain c; calls for different c may run at once.
    void pack(std::size_t c, const ChainType& chain) {
      std::vector<std::uint8_t>& part = m_parts[c];
      const Writer writer(chain);
      part.resize(writer.bytes() + chain_code::slack);
      writer.write(part.data());
      part.resize(writer.bytes());
    }
    // The store of the packed chains; each part is freed once copied.
    ChainStore finish() {
      ChainStore store;
      store.m_places.reserve(m_parts.size());
      for (std::size_t first = 0; first < m_parts.size();) {
        // The chains first .. end-1 make the next segment.
        std::size_t end = first;
        std::size_t bytes = 0;
        while (end < m_parts.size() && (end == first || bytes + m_parts[end].size() <= m_segmentBytes))
          bytes += m_parts[end++].size();
        std::vector<std::uint8_t> segment(bytes + chain_code::slack);
        std::size_t offset = 0;
        for (; first < end; ++first) {
          std::vector<std::uint8_t>& part = m_parts[first];
          store.m_places.push_back(place(store.m_segments.size(), offset));
          if (!part.empty()) std::memcpy(segment.data() + offset, part.data(), part.size());
          offset += part.size();
          part = std::vector<std::uint8_t>();
        }
        store.m_segments.push_back(std::move(segment));
      }
      m_parts = std::vector<std::vector<std::uint8_t>>();
      return store;
    }

   private:
    std::vector<std::vector<std::uint8_t>> m_parts;
    std::size_t m_segmentBytes;
  };

  ChainStore() = default;
  explicit ChainStore(const std::vector<ChainType>& chains) {
    Builder builder(chains.size());
    for (std::size_t c = 0; c < chains.size(); ++c) builder.pack(c, chains[c]);
    *this = builder.finish();
  }

  // Number of chains.
  std::size_t size() const { return m_places.size(); }
  bool empty() const { return size() == 0; }
  Entries operator[](std::size_t c) const { return Entries(bytesOf(c)); }
  // Replaces `chain` by stored chain c.
  void decode(std::size_t c, ChainType& chain) const {
    Reader reader(bytesOf(c));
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
  // Bytes of the packed chains (without their places).
  std::size_t packedBytes() const {
    std::size_t bytes = 0;
    for (const std::vector<std::uint8_t>& segment : m_segments) bytes += segment.size() - chain_code::slack;
    return bytes;
  }
  // Number of buffers the chains are joined into.
  std::size_t segments() const { return m_segments.size(); }
  // Bytes the table holds on the heap: the buffers and the places.
  std::size_t heapBytes() const {
    std::size_t bytes = m_places.capacity() * sizeof(std::uint64_t);
    for (const std::vector<std::uint8_t>& segment : m_segments) bytes += segment.capacity();
    return bytes;
  }

  // The encoding is unique and the segments follow from the chains' bytes, so equal tables
  // of chains (joined into segments of the same size) have equal places and bytes.
  friend bool operator==(const ChainStore& a, const ChainStore& b) {
    return a.m_places == b.m_places && a.m_segments == b.m_segments;
  }
  friend bool operator!=(const ChainStore& a, const ChainStore& b) { return !(a == b); }

 private:
  // A chain's place: its segment in the bits from offsetBits up, its offset there below.
  static constexpr int offsetBits = 40;
  static std::uint64_t place(std::size_t segment, std::size_t offset) {
    return static_cast<std::uint64_t>(segment) << offsetBits | offset;
  }
  const std::uint8_t* bytesOf(std::size_t c) const {
    const std::uint64_t at = m_places[c];
    return m_segments[static_cast<std::size_t>(at >> offsetBits)].data() +
           (at & ((std::uint64_t{1} << offsetBits) - 1));
  }

  std::vector<std::uint64_t> m_places;  // of chain c
  // Each holds the bytes of consecutive chains and `slack` bytes after the last.
  std::vector<std::vector<std::uint8_t>> m_segments;
};

#endif
