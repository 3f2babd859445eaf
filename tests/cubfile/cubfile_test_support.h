#ifndef VORREL_TESTS_CUBFILE_CUBFILE_TEST_SUPPORT_H
#define VORREL_TESTS_CUBFILE_CUBFILE_TEST_SUPPORT_H

#include <array>
#include <set>
#include <sstream>
#include <string>

#include "cubfile/cubfile_reader.h"

namespace cubfile_test {

template <int dim>
using Set = EuclBitSetT<BitmapT, dim>;
template <int dim>
using Pixel = std::array<int, dim>;

template <int dim>
Pixel<dim> sizesOf(const Set<dim>& set) {
  Pixel<dim> sizes{};
  for (int i = 0; i < dim; ++i) sizes[i] = set.getActualWidth(i);
  return sizes;
}

// The set's pixels, decoded from the words independently of the set's iterators; a bit
// in the padding of a row is reported with its x0 at or beyond the axis-0 size.
template <int dim>
std::set<Pixel<dim>> pixelsOf(const Set<dim>& set) {
  std::set<Pixel<dim>> pixels;
  const int* wordWidth = set.getWordWidth();
  for (std::uint32_t w = 0; w < set.getLength(); ++w) {
    for (int bit = 0; bit < 32; ++bit) {
      if (((set.words()[w] >> bit) & 1u) == 0) continue;
      Pixel<dim> p{};
      std::uint32_t rest = w;
      p[0] = static_cast<int>(rest % wordWidth[0]) * 32 + bit;
      rest /= wordWidth[0];
      for (int i = 1; i < dim; ++i) {
        p[i] = static_cast<int>(rest % wordWidth[i]);
        rest /= wordWidth[i];
      }
      pixels.insert(p);
    }
  }
  return pixels;
}

template <int dim>
Set<dim> readText(const std::string& text) {
  std::istringstream in(text);
  Set<dim> set;
  in >> set;
  return set;
}

}  // namespace cubfile_test

#endif
