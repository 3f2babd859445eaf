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

SweepChain imageOf(const ColumnMatrix& matrix, const SweepChain& vector, std::vector<SweepChain::Entry>& terms) {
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
  terms.clear();
  for (const auto& term : vector)
    for (const auto& entry : matrix[static_cast<std::size_t>(term.first)])
      terms.emplace_back(entry.first, combination(term.second, SweepScalar(entry.second), zero, zero));
  std::sort(terms.begin(), terms.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto t = terms.begin(); t != terms.end();) {
    const int key = t->first;
    SweepScalar sum = t->second;
    for (++t; t != terms.end() && t->first == key; ++t) sum = combination(1, sum, 1, t->second);
    image.append(key, sum);  // a zero sum is skipped
  }
  return image;
}

void eliminateLast(SweepChain& row, const SweepChain& pivotRow, SweepChain& scratch) {
  const auto [a, b] = cancellingFactors(std::prev(row.end())->second, std::prev(pivotRow.end())->second);
  combineInto(row, a, b, pivotRow, scratch, true);
}

void divideByContent(SweepChain& row, SweepChain& scratch) { divideByGcd(row, scratch); }
