#include "persistence/sparse_matrix.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <type_traits>
#include <utility>

#include "persistence/guarded_arithmetic.h"

namespace {

// (a, b) with a * x + b * p == 0 and a != 0; a = 1 when p divides x (always mod 2). No
// integer is the lowest one, so the quotients and the gcd are in range.
template <typename S>
std::pair<S, S> cancellingFactors(S x, S p) {
  if constexpr (std::is_integral_v<S>) {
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

}  // namespace

void combineInto(SweepChain& row, SweepScalar a, SweepScalar b, const SweepChain& other, SweepChain& scratch,
                 bool dropLast) {
  const SweepScalar zero(0);
  scratch.clear();
  auto r = row.begin();
  auto o = other.begin();
  const auto rowEnd = dropLast ? std::prev(row.end()) : row.end();
  const auto otherEnd = dropLast ? std::prev(other.end()) : other.end();
  while (r != rowEnd || o != otherEnd) {
    if (o == otherEnd || (r != rowEnd && r->first < o->first)) {
      scratch.append(r->first, combination(a, r->second, b, zero));
      ++r;
    } else if (r == rowEnd || o->first < r->first) {
      scratch.append(o->first, combination(a, zero, b, o->second));
      ++o;
    } else {
      scratch.append(r->first, combination(a, r->second, b, o->second));  // a zero sum is skipped
      ++r;
      ++o;
    }
  }
  std::swap(row, scratch);
}

SweepChain imageOf(const ColumnMatrix& matrix, int rows, const SweepChain& vector) {
  const SweepScalar zero(0);
  SweepChain image;
  if (vector.size() == 1) {
    const auto& term = *vector.begin();
    const IndexChain& column = matrix[static_cast<std::size_t>(term.first)];
    image.reserve(column.size());
    for (const auto& entry : column)
      image.append(entry.first, combination(term.second, SweepScalar(entry.second), zero, zero));
    return image;
  }
  // sums[r] and hit[r] are zero again after every call; keys lists the rows hit.
  static thread_local std::vector<SweepScalar> sums;
  static thread_local std::vector<char> hit;
  static thread_local std::vector<int> keys;
  if (sums.size() < static_cast<std::size_t>(rows)) {
    sums.resize(static_cast<std::size_t>(rows), zero);
    hit.resize(static_cast<std::size_t>(rows), 0);
  }
  auto reset = [zero](int key) {
    sums[static_cast<std::size_t>(key)] = zero;
    hit[static_cast<std::size_t>(key)] = 0;
  };
  keys.clear();
  try {
    for (const auto& term : vector)
      for (const auto& entry : matrix[static_cast<std::size_t>(term.first)]) {
        const auto r = static_cast<std::size_t>(entry.first);
        if (!hit[r]) {
          hit[r] = 1;
          keys.push_back(entry.first);
        }
        sums[r] = combination(1, sums[r], term.second, SweepScalar(entry.second));
      }
  } catch (...) {
    for (int key : keys) reset(key);  // leaves the accumulator clean for the next search
    throw;
  }
  // The maps of noisy images keep most images in order: a sorted list is only checked.
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  image.reserve(keys.size());
  for (int key : keys) {
    image.append(key, sums[static_cast<std::size_t>(key)]);  // a zero sum is skipped
    reset(key);
  }
  return image;
}

void eliminateLast(SweepChain& row, const SweepChain& pivotRow, SweepChain& scratch) {
  const auto [a, b] = cancellingFactors(std::prev(row.end())->second, std::prev(pivotRow.end())->second);
  combineInto(row, a, b, pivotRow, scratch, true);
}

void divideByContent(SweepChain& row, SweepChain& scratch) { divideByGcd(row, scratch); }
