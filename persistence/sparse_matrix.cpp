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

// Sorts distinct non-negative keys: long lists (the images of long vectors) in two passes,
// by digits of half the largest key's bits (at most 11), fewer steps than comparisons; an
// ordered list is only checked.
void sortKeys(int* const keys, const std::size_t count) {
  constexpr unsigned mostDigitBits = 11;
  constexpr std::size_t shortList = 256;
  int* const end = keys + count;
  if (std::is_sorted(keys, end)) return;
  const auto largest = static_cast<unsigned>(*std::max_element(keys, end));
  const unsigned digitBits = (32 - static_cast<unsigned>(__builtin_clz(largest | 1)) + 1) / 2;
  if (count < shortList || digitBits > mostDigitBits) {
    std::sort(keys, end);
    return;
  }
  static thread_local std::vector<int> other;
  static thread_local std::vector<std::size_t> places;
  other.resize(count);
  places.resize(std::size_t(1) << digitBits);
  // Two digits: from the keys to `other` and back.
  int* from = keys;
  int* to = other.data();
  for (unsigned shift = 0; shift < 2 * digitBits; shift += digitBits) {
    std::fill(places.begin(), places.end(), 0);
    const auto digit = [shift, digitBits](int key) {
      return (static_cast<std::size_t>(key) >> shift) & ((std::size_t(1) << digitBits) - 1);
    };
    for (std::size_t k = 0; k < count; ++k) ++places[digit(from[k])];
    std::size_t place = 0;
    for (std::size_t& p : places) place += std::exchange(p, place);
    for (std::size_t k = 0; k < count; ++k) to[places[digit(from[k])]++] = from[k];
    std::swap(from, to);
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
long long divideByGcdOfKeys(std::vector<S>& values, EntryRange<int> keys, long long largest) {
  if constexpr (std::is_integral_v<S>) {
    // A value that the gcd so far divides leaves it as it is: one division instead of the
    // steps of a gcd, where most values share the content.
    S d = 0;
    for (int key : keys) {
      const S value = values[static_cast<std::size_t>(key)];
      if (d != 0 && value % d == 0) continue;
      d = std::gcd(d, value);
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

// Calls f with the values of `vector` as a function of their place, in the type they are
// held in.
template <typename F>
void withValues(const PackedSweepVector& vector, F&& f) {
  if constexpr (std::is_integral_v<SweepScalar>) {
    if (const std::int32_t* const narrow = vector.narrowValues()) {
      f([narrow](std::size_t i) { return SweepScalar(narrow[i]); });
    } else {
      const SweepScalar* const wide = vector.wideValues();
      f([wide](std::size_t i) { return wide[i]; });
    }
  } else {
    f([](std::size_t) { return SweepScalar(1); });
  }
}

// Magnitudes that no entry of a matrix exceeds: that of the lowest int.
constexpr long long kLargestMatrixEntry = 1LL << 31;

}  // namespace

Numbering numberingOf(const std::vector<bool>& marked) {
  Numbering numbering;
  numbering.numbers.assign(marked.size(), -1);
  for (std::size_t i = 0; i < marked.size(); ++i)
    if (marked[i]) numbering.numbers[i] = numbering.kept++;
  return numbering;
}

PackedColumns keptTranspose(const PackedColumnMatrix<PersistenceScalar>& matrix, const Numbering& columns,
                            const Numbering& rows) {
  // Columns per block: the places of a block take a word per kept row.
  constexpr std::size_t blockColumns = 1 << 15, mostBlocks = 16;
  const auto sources = static_cast<std::size_t>(matrix.numberOfColumns());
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
          const int t = rows.numbers[static_cast<std::size_t>(entry.row)];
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
        const int t = rows.numbers[static_cast<std::size_t>(entry.row)];
        if (t >= 0) transpose.entries[next[static_cast<std::size_t>(t)]++] = {source, entry.value};
      }
    }
    std::vector<std::size_t>().swap(places[b]);
  });
  return transpose;
}

PackedSweepVector::PackedSweepVector(const SweepChain& chain) : m_size(static_cast<std::uint32_t>(chain.size())) {
  for (const auto& entry : chain) {
    const long long size = magnitude(entry.second);
    m_largest = std::max(m_largest, size);
    m_total = m_total > LLONG_MAX - size ? LLONG_MAX : m_total + size;
  }
  m_narrow = std::is_integral_v<SweepScalar> && m_largest <= INT_MAX;
  m_data.reset(new int[m_narrow ? 2 * chain.size() : chain.size()]);
  int* key = m_data.get();
  for (const auto& entry : chain) *key++ = entry.first;
  if constexpr (std::is_integral_v<SweepScalar>) {
    if (m_narrow) {
      for (const auto& entry : chain) *key++ = static_cast<int>(entry.second);
    } else {
      m_wide.reserve(chain.size());
      for (const auto& entry : chain) m_wide.push_back(entry.second);
    }
  }
  if (!chain.empty()) {
    m_pivotKey = std::prev(chain.end())->first;
    m_pivotValue = std::prev(chain.end())->second;
  }
}

SweepChain imageOf(const PackedColumns& matrix, const PackedSweepVector& vector) {
  const SweepScalar zero(0);
  const auto* const entries = matrix.entries.data();
  const std::size_t* const starts = matrix.starts.data();
  const int* const terms = vector.keys();
  SweepChain image;
  if (vector.size() == 1) {
    withValues(vector, [&](auto valueAt) {
      const auto column = static_cast<std::size_t>(terms[0]);
      image.reserve(starts[column + 1] - starts[column]);
      for (std::size_t e = starts[column]; e < starts[column + 1]; ++e)
        image.append(entries[e].first, combination(valueAt(0), SweepScalar(entries[e].second), zero, zero));
    });
    return image;
  }
  // sums[r] and hit[r] are zero again after every call; the first `count` of keys list the
  // rows hit. A row joins them without a branch (the place past the last is written to, and
  // kept only for a new row).
  static thread_local std::vector<SweepScalar> accumulator;
  static thread_local std::vector<char> hits;
  static thread_local std::vector<int> rowList;
  if (accumulator.size() < static_cast<std::size_t>(matrix.rows)) {
    accumulator.resize(static_cast<std::size_t>(matrix.rows), zero);
    hits.resize(static_cast<std::size_t>(matrix.rows), 0);
    rowList.resize(static_cast<std::size_t>(matrix.rows) + 1);
  }
  SweepScalar* const sums = accumulator.data();
  char* const hit = hits.data();
  int* const keys = rowList.data();
  std::size_t count = 0;
  // Every partial sum of a row is at most the vector's total magnitude times the largest
  // entry: within the range, the sums need no checks.
  const bool inRange = vector.totalMagnitude() <= sweepEntryBound() / kLargestMatrixEntry;
  try {
    withValues(vector, [&](auto valueAt) {
      for (std::size_t t = 0; t < vector.size(); ++t) {
        const auto column = static_cast<std::size_t>(terms[t]);
        const SweepScalar value = valueAt(t);
        for (std::size_t e = starts[column]; e < starts[column + 1]; ++e) {
          const auto row = static_cast<std::size_t>(entries[e].first);
          keys[count] = entries[e].first;
          count += hit[row] == 0;
          hit[row] = 1;
          sums[row] = inRange ? sums[row] + value * SweepScalar(entries[e].second)
                              : accumulated(sums[row], value, SweepScalar(entries[e].second));
        }
      }
    });
  } catch (...) {
    for (std::size_t k = 0; k < count; ++k) {  // leaves the accumulator clean for the next image
      sums[static_cast<std::size_t>(keys[k])] = zero;
      hit[static_cast<std::size_t>(keys[k])] = 0;
    }
    throw;
  }
  sortKeys(keys, count);
  image.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const int key = keys[k];
    image.append(key, sums[static_cast<std::size_t>(key)]);  // a zero sum is skipped
    sums[static_cast<std::size_t>(key)] = zero;
    hit[static_cast<std::size_t>(key)] = 0;
  }
  return image;
}

std::pair<SweepScalar, SweepScalar> cancellingFactors(SweepScalar x, SweepScalar p) {
  return factorsCancelling(x, p);
}

// The keys have a place past the last row: combinations write there.
void DenseVector::fit(int rows) {
  clear();
  const auto size = static_cast<std::size_t>(rows);
  if (m_keys.size() > size) return;
  m_values.resize(size, SweepScalar(0));
  m_present.resize(size, 0);
  m_keys.resize(size + 1);
}

void DenseVector::clear() {
  for (std::size_t k = 0; k < m_keyCount; ++k) {
    m_values[static_cast<std::size_t>(m_keys[k])] = SweepScalar(0);
    m_present[static_cast<std::size_t>(m_keys[k])] = 0;
  }
  m_keyCount = 0;
}

// Clears first: a combination that overflowed may have left entries behind.
void DenseVector::load(const SweepChain& vector) {
  clear();
  for (const auto& entry : vector) {
    m_values[static_cast<std::size_t>(entry.first)] = entry.second;
    m_present[static_cast<std::size_t>(entry.first)] = 1;
    m_keys[m_keyCount++] = entry.first;
  }
  m_checkAbove = kContentCheck;
  long long largest = 0;
  for (const auto& entry : vector) largest = std::max(largest, magnitude(entry.second));
  m_heldBound = divideByContentOnceLarge(largest);
}

void DenseVector::combine(SweepScalar a, SweepScalar b, const PackedSweepVector& other, int cancelled) {
  const long long bound = combinationBound(a, b, other);
  if (bound >= sweepEntryBound())
    combineChecked(a, b, other, cancelled);
  else if (bound <= m_checkAbove)
    combineInRange<false>(a, b, other, cancelled, bound);
  else
    combineInRange<true>(a, b, other, cancelled, bound);
}

// A bound of the magnitudes of a * this + b * other and of a * this (none held is above
// m_heldBound, none of other above its largest), or LLONG_MAX where it would be larger.
// Mod 2, 0.
long long DenseVector::combinationBound(SweepScalar a, SweepScalar b, const PackedSweepVector& other) const {
  if constexpr (std::is_integral_v<SweepScalar>) {
    long long held = 0, added = 0, sum = 0;
    if (__builtin_mul_overflow(magnitude(a), m_heldBound, &held) ||
        __builtin_mul_overflow(magnitude(b), other.largest(), &added) || __builtin_add_overflow(held, added, &sum))
      return LLONG_MAX;
    return sum;
  } else {
    return 0;
  }
}

// Each product and sum checked, in the order of the unchecked combination: where one leaves
// the range, PersistenceOverflow.
void DenseVector::combineChecked(SweepScalar a, SweepScalar b, const PackedSweepVector& other, int cancelled) {
  const SweepScalar zero(0);
  long long largest = 0;  // of the values changed
  const auto update = [&largest](SweepScalar& value, SweepScalar result) {
    value = result;
    largest = std::max(largest, magnitude(result));
  };
  // With a = 1 the entries of this vector alone stay as they are: every value the sweep
  // holds is in its range already, and below the gcd check.
  if (a != SweepScalar(1)) {
    for (std::size_t k = 0; k < m_keyCount; ++k) {
      SweepScalar& value = m_values[static_cast<std::size_t>(m_keys[k])];
      update(value, combination(a, value, zero, zero));
    }
  }
  const int* const keys = other.keys();
  withValues(other, [&](auto valueAt) {
    for (std::size_t i = 0; i < other.size(); ++i) {
      const auto key = static_cast<std::size_t>(keys[i]);
      if (!m_present[key]) {
        m_present[key] = 1;
        m_keys[m_keyCount++] = keys[i];
      }
      update(m_values[key], keys[i] == cancelled ? zero : accumulated(m_values[key], b, valueAt(i)));
    }
  });
  boundAfter(a, divideByContentOnceLarge(largest));
}

// The combination of combineChecked where no value can leave the range (all stay within
// `bound`): the same values, without a check per entry. With `track` the largest magnitude
// is followed for the gcd check, which without it cannot be due (`bound` is not above
// m_checkAbove). A key joins the keys without a branch (the place past the last is written
// to, and kept only for a new key).
template <bool track>
void DenseVector::combineInRange(SweepScalar a, SweepScalar b, const PackedSweepVector& other, int cancelled,
                                 long long bound) {
  SweepScalar* const values = m_values.data();
  char* const present = m_present.data();
  int* const keyList = m_keys.data();
  std::size_t count = m_keyCount;
  long long largest = 0;  // of the values changed
  const auto follow = [&largest](SweepScalar value) {
    if constexpr (track) largest = std::max(largest, magnitude(value));
  };
  if (a != SweepScalar(1)) {
    for (std::size_t k = 0; k < count; ++k) {
      SweepScalar& value = values[static_cast<std::size_t>(keyList[k])];
      value = a * value;
      follow(value);
    }
  }
  const int* const keys = other.keys();
  const std::size_t size = other.size();
  // The place of `cancelled` in other (size if none): the sweep cancels the pivot.
  std::size_t cancelledAt = size;
  if (size > 0 && keys[size - 1] == cancelled) {
    cancelledAt = size - 1;
  } else {
    const int* const found = std::lower_bound(keys, keys + size, cancelled);
    if (found != keys + size && *found == cancelled) cancelledAt = static_cast<std::size_t>(found - keys);
  }
  const auto join = [&](int key) {
    keyList[count] = key;
    count += present[static_cast<std::size_t>(key)] == 0;
    present[static_cast<std::size_t>(key)] = 1;
  };
  withValues(other, [&](auto valueAt) {
    const auto add = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        SweepScalar& value = values[static_cast<std::size_t>(keys[i])];
        value = value + b * valueAt(i);
        follow(value);
        join(keys[i]);
      }
    };
    add(0, cancelledAt);
    if (cancelledAt < size) {
      values[static_cast<std::size_t>(keys[cancelledAt])] = SweepScalar(0);
      join(keys[cancelledAt]);
    }
    add(cancelledAt + 1, size);
  });
  m_keyCount = count;
  if constexpr (track)
    boundAfter(a, divideByContentOnceLarge(largest));
  else
    m_heldBound = bound;
}

// After a combination whose changed values are within `changed`: with a = 1 the others
// are as they were.
void DenseVector::boundAfter(SweepScalar a, long long changed) {
  m_heldBound = a == SweepScalar(1) ? std::max(m_heldBound, changed) : changed;
}

// Dividing by a positive gcd keeps the reductions what they were: a multiple c * v of the
// image meets the same zeros, and the factors that cancel an entry of c * v give a positive
// multiple of the sum they give v, so the survivor, made primitive, is the same. When the
// gcd is 1 the magnitudes must grow 256 times before the next try.
long long DenseVector::divideByContentOnceLarge(long long largest) {
  if (largest <= m_checkAbove) return largest;
  largest = divideByGcdOfKeys(m_values, keys(), largest);
  m_checkAbove = largest > (LLONG_MAX >> 8) ? LLONG_MAX : std::max(kContentCheck, largest << 8);
  return largest;
}

SweepChain DenseVector::take() {
  sortKeys(m_keys.data(), m_keyCount);
  SweepChain vector;
  std::size_t entries = 0;
  for (std::size_t k = 0; k < m_keyCount; ++k) entries += m_values[static_cast<std::size_t>(m_keys[k])] != SweepScalar(0);
  vector.reserve(entries);
  for (std::size_t k = 0; k < m_keyCount; ++k)
    vector.append(m_keys[k], m_values[static_cast<std::size_t>(m_keys[k])]);  // a zero is skipped
  clear();
  return vector;
}

void divideByContent(SweepChain& row, SweepChain& scratch) { divideByGcd(row, scratch); }
