#ifndef VORREL_HOMOLOGY_BIT_RANK_INDEX_H
#define VORREL_HOMOLOGY_BIT_RANK_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cubical/bitmap.h"

// The set bits of a word bitmap numbered in bit order: each word is kept with the number
// of set bits before it, so a membership test or the rank of a set bit is one word read
// and one popcount (in place of a binary search over a sorted list of cells).
class BitRankIndex {
 public:
  using Word = BitmapT::Word;

  BitRankIndex() = default;
  // Indexes the words wordAt(0) .. wordAt(length - 1).
  template <typename WordAt>
  BitRankIndex(std::size_t length, WordAt wordAt) {
    m_words.resize(length);
    std::uint32_t before = 0;
    for (std::size_t w = 0; w < length; ++w) {
      const Word word = wordAt(w);
      m_words[w] = {word, before};
      before += static_cast<std::uint32_t>(BitmapT::popCount(word));
    }
    m_count = before;
  }

  bool empty() const { return m_words.empty(); }
  // Number of set bits.
  std::uint32_t count() const { return m_count; }
  bool contains(std::int64_t bit) const {
    return ((m_words[static_cast<std::size_t>(bit >> 5)].word >> (bit & 31)) & 1u) != 0;
  }
  // Number of set bits before bit.
  std::uint32_t rank(std::int64_t bit) const {
    const IndexedWord& entry = m_words[static_cast<std::size_t>(bit >> 5)];
    const Word below = (Word{1} << (bit & 31)) - 1u;
    return entry.before + static_cast<std::uint32_t>(BitmapT::popCount(entry.word & below));
  }
  // contains and rank in one word read: true, with the rank, when bit is set.
  bool find(std::int64_t bit, std::uint32_t& rankOut) const {
    const IndexedWord& entry = m_words[static_cast<std::size_t>(bit >> 5)];
    const Word mask = Word{1} << (bit & 31);
    if ((entry.word & mask) == 0) return false;
    rankOut = entry.before + static_cast<std::uint32_t>(BitmapT::popCount(entry.word & (mask - 1u)));
    return true;
  }

 private:
  struct IndexedWord {
    Word word;
    std::uint32_t before;
  };
  std::vector<IndexedWord> m_words;
  std::uint32_t m_count = 0;
};

#endif
