#ifndef VORREL_HOMOLOGY_RADIX_SORT_H
#define VORREL_HOMOLOGY_RADIX_SORT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Sorts items by distinct 32-bit keys (so any sort gives the one order), using `buffer` as
// room. A long list is sorted by a few radix passes over the bits in which its keys differ
// (few for the cells of neighbourhoods summed in this engine), each pass of at most 8 bits,
// which costs a fraction of a comparison sort; a short one by comparisons.
template <typename T, typename KeyOf>
void sortByDistinctKeys(std::vector<T>& items, std::vector<T>& buffer, KeyOf keyOf) {
  constexpr std::size_t radixFrom = 32;
  const std::size_t n = items.size();
  if (n < radixFrom) {
    std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return keyOf(a) < keyOf(b); });
    return;
  }
  std::uint32_t low = ~std::uint32_t{0};
  std::uint32_t high = 0;
  for (const T& item : items) {
    const std::uint32_t key = keyOf(item);
    low = std::min(low, key);
    high = std::max(high, key);
  }
  int bits = 0;
  for (std::uint32_t span = high - low; span != 0; span >>= 1) ++bits;
  const int passes = (bits + 7) / 8;
  if (passes == 0) return;
  const int width = (bits + passes - 1) / passes;
  const std::uint32_t mask = (std::uint32_t{1} << width) - 1u;
  buffer.resize(n);
  T* from = items.data();
  T* to = buffer.data();
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * width;
    auto digit = [&](const T& item) { return ((keyOf(item) - low) >> shift) & mask; };
    std::uint32_t start[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++start[digit(from[i]) + 1];
    for (std::uint32_t d = 1; d <= mask; ++d) start[d] += start[d - 1];
    for (std::size_t i = 0; i < n; ++i) to[start[digit(from[i])]++] = from[i];
    std::swap(from, to);
  }
  if (from != items.data()) items.swap(buffer);
}

#endif
