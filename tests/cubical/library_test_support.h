#ifndef VORREL_TESTS_CUBICAL_LIBRARY_TEST_SUPPORT_H
#define VORREL_TESTS_CUBICAL_LIBRARY_TEST_SUPPORT_H

// Helpers of the cubical-library tests: a walk over every position of the padded grid
// by coordinates (independent of the set's own iterators) and random sets.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "cubical/eucl_bitset.h"

template <int dim>
using Set = EuclBitSetT<BitmapT, dim>;
template <int dim>
using Coords = std::array<int, dim>;

// Calls f(coords) for every position of the padded grid, axis 0 fastest.
template <int dim, typename F>
void forEachPosition(const Set<dim>& set, F f) {
  if (set.getLength() == 0) return;
  Coords<dim> c{};
  for (;;) {
    f(c);
    int i = 0;
    for (; i < dim; ++i) {
      if (++c[i] < set.getPaddedBitWidth()[i]) break;
      c[i] = 0;
    }
    if (i == dim) return;
  }
}

// Bit index of a position of the padded grid, from the padded sizes alone.
template <int dim>
std::uint64_t bitIndexOf(const Set<dim>& set, const Coords<dim>& c) {
  std::uint64_t index = 0;
  for (int i = dim - 1; i >= 0; --i) index = index * set.getPaddedBitWidth()[i] + c[i];
  return index;
}

template <int dim>
bool bitAt(const Set<dim>& set, const Coords<dim>& c) {
  return set.getBit(bitIndexOf<dim>(set, c)) != 0;
}

// A set of the given sizes whose pixels inside the box are set with the given
// probability; spare row bits stay 0.
template <int dim>
Set<dim> randomSet(const Coords<dim>& sizes, double density, unsigned seed) {
  Set<dim> set(sizes.data(), true);
  std::mt19937 random(seed);
  std::bernoulli_distribution coin(density);
  forEachPosition<dim>(set, [&](const Coords<dim>& c) {
    if (c[0] < sizes[0] && coin(random)) set.setBit(bitIndexOf<dim>(set, c));
  });
  return set;
}

template <int dim>
std::vector<BitmapT::Word> wordsOf(const Set<dim>& set) {
  return std::vector<BitmapT::Word>(set.words(), set.wordsEnd());
}

#endif
