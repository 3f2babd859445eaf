#include "persistence/sparse_matrix.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>
#include <numeric>
#include <type_traits>
#include <utility>

#include "persistence/guarded_arithmetic.h"
#include "run/parallel.h"

namespace {

// No integer is the lowest one, so the quotients and the gcd are in range.
template <typename S>
std::pair<S, S> factorsCancelling(S x, S p) {
  if constexpr (std::is_integral_v<S>) {
    if (p == 1 || p == -1) return {S(1), -(x * p)};  // the common pivot, without a division
    if (x % p != 0) {
      const S d = std::gcd(x, p);
      return {p / d, -(x / d)};
    }
  }
  return {S(1), -(x / p)};
}

template <typename S>
void divideByGcd(Chain<int, S>& row, Chain<int, S>& scratch) {
  if constexpr (std::is_integral_v<S>) {
    S d = 0;
    for (const auto& entry : row) {
      d = std::gcd(d, entry.second);
      if (d == 1) return;
    }
    if (d <= 1) return;
    scratch.clear();
    for (const auto& entry : row) scratch.append(entry.first, entry.second / d);
    std::swap(row, scratch);
  }
}

// Sorts distinct non-negative keys: long lists (the images of long vectors) by digits of
// 11 bits, fewer passes than comparisons; an ordered list is only checked.
void sortKeys(std::vector<int>& keys) {
  constexpr std::size_t digitBits = 11, shortList = 512;
  if (std::is_sorted(keys.begin(), keys.end())) return;
  const int largest = *std::max_element(keys.begin(), keys.end());
  if (keys.size() < shortList || largest >= (1 << (2 * digitBits))) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  static thread_local std::vector<int> other;
  static thread_local std::vector<std::size_t> places;
  other.resize(keys.size());
  places.resize(std::size_t(1) << digitBits);
  for (std::size_t shift = 0; shift < 2 * digitBits; shift += digitBits) {
    std::fill(places.begin(), places.end(), 0);
    const auto digit = [shift](int key) { return (static_cast<std::size_t>(key) >> shift) & ((1u << digitBits) - 1); };
    for (int key : keys) ++places[digit(key)];
    std::size_t place = 0;
    for (std::size_t& p : places) place += std::exchange(p, place);
    for (int key : keys) other[places[digit(key)]++] = key;
    keys.swap(other);
  }
}

// Magnitudes above which the entries of a reduced image are divided by their gcd. An image
// is multiplied by non-unit pivots on its way, while the survivors, primitive, stay small
// (below 2^25 on the integer maps of 3-D noise): without this, images of 96^3 noise left
// 64 bits on the way to survivors of 25 bits.
constexpr long long kContentCheck = 1LL << 32;

// 0 mod 2, where nothing is divided.
template <typename S>
long long magnitude(S v) {
  if constexpr (std::is_integral_v<S>) {
    return v < 0 ? -v : v;  // no value is the lowest one
  } else {
    return 0;
  }
}

// Divides the values at `keys` by their gcd and returns the largest magnitude then.
template <typename S>
long long divideByGcdOfKeys(std::vector<S>& values, const std::vector<int>& keys, long long largest) {
  if constexpr (std::is_integral_v<S>) {
    S d = 0;
    for (int key : keys) {
      d = std::gcd(d, values[static_cast<std::size_t>(key)]);
      if (d == 1) return largest;
    }
    if (d <= 1) return largest;
    largest = 0;
    for (int key : keys) {
      S& value = values[static_cast<std::size_t>(key)];
      value /= d;
      largest = std::max(largest, magnitude(value));
    }
  }
  return largest;
}

}  // namespace

Numbering numberingOf(const std::vector<bool>& marked) {
  Numbering numbering;
  numbering.numbers.assign(marked.size(), -1);
  for (std::size_t i = 0; i < marked.size(); ++i)
    if (marked[i]) numbering.numbers[i] = numbering.kept++;
  return numbering;
}

PackedColumns keptTranspose(const PackedColumns& matrix, const Numbering& columns, const Numbering& rows) {
  // Columns per block: the places of a block take a word per kept row.
  constexpr std::size_t blockColumns = 1 << 15, mostBlocks = 16;
  const std::size_t sources = matrix.columns();
  const std::size_t blocks = std::min(mostBlocks, (sources + blockColumns - 1) / blockColumns);
  const auto blockStart = [&](std::size_t b) { return sources * b / blocks; };
  const auto targets = static_cast<std::size_t>(rows.kept);
  PackedColumns transpose;
  transpose.rows = columns.kept;
  transpose.starts.assign(targets + 1, 0);
  if (blocks == 0) return transpose;
  // places[b][t]: the entries of block b in column t of the result, then where its first goes.
  std::vector<std::vector<std::size_t>> places(blocks);
  parallelFor(blocks, [&](std::size_t b) {
    std::vector<std::size_t>& counts = places[b];
    counts.assign(targets, 0);
    for (std::size_t c = blockStart(b); c < blockStart(b + 1); ++c)
      if (columns.numbers[c] >= 0)
        for (const auto& entry : matrix.column(c)) {
          const int t = rows.numbers[static_cast<std::size_t>(entry.first)];
          if (t >= 0) ++counts[static_cast<std::size_t>(t)];
        }
  });
  std::size_t place = 0;
  for (std::size_t t = 0; t < targets; ++t) {
    transpose.starts[t] = place;
    for (std::vector<std::size_t>& counts : places) place += std::exchange(counts[t], place);
  }
  transpose.starts[targets] = place;
  transpose.entries.resize(place);
  parallelFor(blocks, [&](std::size_t b) {
    std::size_t* const next = places[b].data();
    for (std::size_t c = blockStart(b); c < blockStart(b + 1); ++c) {
      const int source = columns.numbers[c];
      if (source < 0) continue;
      for (const auto& entry : matrix.column(c)) {
        const int t = rows.numbers[static_cast<std::size_t>(entry.first)];
        if (t >= 0) transpose.entries[next[static_cast<std::size_t>(t)]++] = {source, entry.second};
      }
    }
    std::vector<std::size_t>().swap(places[b]);
  });
  return transpose;
}

SweepChain imageOf(const PackedColumns& matrix, const SweepChain& vector) {
  const SweepScalar zero(0);
  const auto* const entries = matrix.entries.data();
  const std::size_t* const starts = matrix.starts.data();
  SweepChain image;
  if (vector.size() == 1) {
    const auto& term = *vector.begin();
    const auto column = static_cast<std::size_t>(term.first);
    image.reserve(starts[column + 1] - starts[column]);
    for (std::size_t e = starts[column]; e < starts[column + 1]; ++e)
      image.append(entries[e].first, combination(term.second, SweepScalar(entries[e].second), zero, zero));
    return image;
  }
  // sums[r] and hit[r] are zero again after every call; keys lists the rows hit.
  static thread_local std::vector<SweepScalar> accumulator;
  static thread_local std::vector<char> hits;
  static thread_local std::vector<int> keys;
  if (accumulator.size() < static_cast<std::size_t>(matrix.rows)) {
    accumulator.resize(static_cast<std::size_t>(matrix.rows), zero);
    hits.resize(static_cast<std::size_t>(matrix.rows), 0);
  }
  SweepScalar* const sums = accumulator.data();
  char* const hit = hits.data();
  keys.clear();
  try {
    for (const auto& term : vector) {
      const auto column = static_cast<std::size_t>(term.first);
      for (std::size_t e = starts[column]; e < starts[column + 1]; ++e) {
        const auto row = static_cast<std::size_t>(entries[e].first);
        if (!hit[row]) {
          hit[row] = 1;
          keys.push_back(entries[e].first);
        }
        sums[row] = accumulated(sums[row], term.second, SweepScalar(entries[e].second));
      }
    }
  } catch (...) {
    for (int key : keys) {  // leaves the accumulator clean for the next image
      sums[static_cast<std::size_t>(key)] = zero;
      hit[static_cast<std::size_t>(key)] = 0;
    }
    throw;
  }
  sortKeys(keys);
  image.reserve(keys.size());
  for (int key : keys) {
    image.append(key, sums[static_cast<std::size_t>(key)]);  // a zero sum is skipped
    sums[static_cast<std::size_t>(key)] = zero;
    hit[static_cast<std::size_t>(key)] = 0;
  }
  return image;
}

std::pair<SweepScalar, SweepScalar> cancellingFactors(SweepScalar x, SweepScalar p) {
  return factorsCancelling(x, p);
}

void DenseVector::fit(int rows) {
  clear();
  if (m_values.size() >= static_cast<std::size_t>(rows)) return;
  m_values.resize(static_cast<std::size_t>(rows), SweepScalar(0));
  m_present.resize(static_cast<std::size_t>(rows), 0);
}

void DenseVector::clear() {
  for (int key : m_keys) {
    m_values[static_cast<std::size_t>(key)] = SweepScalar(0);
    m_present[static_cast<std::size_t>(key)] = 0;
  }
  m_keys.clear();
}

// Clears first: a combination that overflowed may have left entries behind.
void DenseVector::load(const SweepChain& vector) {
  clear();
  for (const auto& entry : vector) {
    m_values[static_cast<std::size_t>(entry.first)] = entry.second;
    m_present[static_cast<std::size_t>(entry.first)] = 1;
    m_keys.push_back(entry.first);
  }
  m_checkAbove = kContentCheck;
  long long largest = 0;
  for (const auto& entry : vector) largest = std::max(largest, magnitude(entry.second));
  divideByContentOnceLarge(largest);
}

void DenseVector::combine(SweepScalar a, SweepScalar b, const SweepChain& other, int cancelled) {
  const SweepScalar zero(0);
  long long largest = 0;  // an upper bound of the magnitudes held
  const auto update = [&largest](SweepScalar& value, SweepScalar result) {
    value = result;
    largest = std::max(largest, magnitude(result));
  };
  // With a = 1 the entries of this vector alone stay as they are: every value the sweep
  // holds is in its range already, and below the gcd check.
  if (a != SweepScalar(1)) {
    for (int key : m_keys) {
      SweepScalar& value = m_values[static_cast<std::size_t>(key)];
      update(value, combination(a, value, zero, zero));
    }
  }
  for (const auto& entry : other) {
    const auto key = static_cast<std::size_t>(entry.first);
    if (!m_present[key]) {
      m_present[key] = 1;
      m_keys.push_back(entry.first);
    }
    update(m_values[key], entry.first == cancelled ? zero : accumulated(m_values[key], b, entry.second));
  }
  divideByContentOnceLarge(largest);
}

// Dividing by a positive gcd keeps the reductions what they were: a multiple c * v of the
// image meets the same zeros, and the factors that cancel an entry of c * v give a positive
// multiple of the sum they give v, so the survivor, made primitive, is the same. When the
// gcd is 1 the magnitudes must grow 256 times before the next try.
void DenseVector::divideByContentOnceLarge(long long largest) {
  if (largest <= m_checkAbove) return;
  largest = divideByGcdOfKeys(m_values, m_keys, largest);
  m_checkAbove = largest > (LLONG_MAX >> 8) ? LLONG_MAX : std::max(kContentCheck, largest << 8);
}

SweepChain DenseVector::take() {
  sortKeys(m_keys);
  SweepChain vector;
  std::size_t entries = 0;
  for (int key : m_keys) entries += m_values[static_cast<std::size_t>(key)] != SweepScalar(0);
  vector.reserve(entries);
  for (int key : m_keys) vector.append(key, m_values[static_cast<std::size_t>(key)]);  // a zero is skipped
  clear();
  return vector;
}

void divideByContent(SweepChain& row, SweepChain& scratch) { divideByGcd(row, scratch); }
