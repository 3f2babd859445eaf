#ifndef VORREL_TESTS_HOMOLOGY_CUBE_SETS_H
#define VORREL_TESTS_HOMOLOGY_CUBE_SETS_H

// Small cube sets for the pipeline tests, and an independent computation of their Betti
// numbers: components of the set (3^d - 1 neighbours: closed cubes touching at a corner
// are connected), bounded components of the complement (2d neighbours) and the Euler
// characteristic of the closure counted cell by cell.

#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "cubical/bitmap.h"
#include "cubical/eucl_bitset.h"
#include "homology/cref.h"
#include "homology/cub_cell_set.h"

template <int dim>
using Cube = std::array<int, dim>;

template <int dim>
struct CubeGrid {
  Cube<dim> sizes;
  std::vector<char> present;  // axis 0 fastest

  explicit CubeGrid(const Cube<dim>& s) : sizes(s) {
    std::size_t n = 1;
    for (int i = 0; i < dim; ++i) n *= static_cast<std::size_t>(sizes[i]);
    present.assign(n, 0);
  }
  bool inside(const Cube<dim>& c) const {
    for (int i = 0; i < dim; ++i)
      if (c[i] < 0 || c[i] >= sizes[i]) return false;
    return true;
  }
  std::size_t index(const Cube<dim>& c) const {
    std::size_t k = 0;
    for (int i = dim - 1; i >= 0; --i) k = k * static_cast<std::size_t>(sizes[i]) + static_cast<std::size_t>(c[i]);
    return k;
  }
  Cube<dim> cubeAt(std::size_t k) const {
    Cube<dim> c;
    for (int i = 0; i < dim; ++i) {
      c[i] = static_cast<int>(k % static_cast<std::size_t>(sizes[i]));
      k /= static_cast<std::size_t>(sizes[i]);
    }
    return c;
  }
  bool has(const Cube<dim>& c) const { return inside(c) && present[index(c)]; }
  void add(const Cube<dim>& c) { present[index(c)] = 1; }
  bool contains(const CubeGrid& other) const {
    for (std::size_t k = 0; k < present.size(); ++k)
      if (other.present[k] && !present[k]) return false;
    return true;
  }
};

template <int dim>
CubeGrid<dim> gridOf(const Cube<dim>& sizes, const std::vector<Cube<dim>>& cubes) {
  CubeGrid<dim> grid(sizes);
  for (const auto& c : cubes) grid.add(c);
  return grid;
}

template <int dim>
CubeGrid<dim> randomGrid(const Cube<dim>& sizes, double density, std::mt19937& random) {
  CubeGrid<dim> grid(sizes);
  std::bernoulli_distribution coin(density);
  for (auto& p : grid.present) p = coin(random) ? 1 : 0;
  return grid;
}

// A superset: every cube of `grid` plus each other cube with the given probability.
template <int dim>
CubeGrid<dim> randomSuperset(const CubeGrid<dim>& grid, double density, std::mt19937& random) {
  CubeGrid<dim> bigger = grid;
  std::bernoulli_distribution coin(density);
  for (auto& p : bigger.present)
    if (!p && coin(random)) p = 1;
  return bigger;
}

template <int dim>
EuclBitSetT<BitmapT, dim> bitSetOf(const CubeGrid<dim>& grid) {
  EuclBitSetT<BitmapT, dim> set(grid.sizes.data(), true);
  for (std::size_t k = 0; k < grid.present.size(); ++k) {
    if (!grid.present[k]) continue;
    const Cube<dim> c = grid.cubeAt(k);
    BitmapT::Word* row;
    if constexpr (dim == 2) {
      row = set.rowWords(c[1]);
    } else {
      row = set.rowWords(c[1], c[2]);
    }
    EuclBitSetT<BitmapT, dim>::setRowBit(row, c[0]);
  }
  return set;
}

template <int dim>
CRef<CubCellSet<dim>> cellSetOf(const CubeGrid<dim>& grid) {
  return CRef<CubCellSet<dim>>(new CubCellSet<dim>(bitSetOf(grid)));
}

namespace detail {

template <int dim>
int countComponents(const CubeGrid<dim>& grid, bool ofSet, bool cornerNeighbours,
                    std::vector<int>* labels = nullptr, int* boundedOut = nullptr) {
  std::vector<int> label(grid.present.size(), -1);
  int count = 0;
  int bounded = 0;
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < grid.present.size(); ++start) {
    if ((grid.present[start] != 0) != ofSet || label[start] >= 0) continue;
    bool touchesBorder = false;
    label[start] = count;
    stack.assign(1, start);
    while (!stack.empty()) {
      const Cube<dim> c = grid.cubeAt(stack.back());
      stack.pop_back();
      for (int i = 0; i < dim; ++i)
        if (c[i] == 0 || c[i] == grid.sizes[i] - 1) touchesBorder = true;
      // Offsets in {-1,0,1}^dim, all of them or only those along one axis.
      std::array<int, dim> off;
      off.fill(-1);
      while (true) {
        int nonZero = 0;
        for (int i = 0; i < dim; ++i) nonZero += off[i] != 0;
        if (nonZero > 0 && (cornerNeighbours || nonZero == 1)) {
          Cube<dim> n;
          for (int i = 0; i < dim; ++i) n[i] = c[i] + off[i];
          if (grid.inside(n)) {
            const std::size_t k = grid.index(n);
            if ((grid.present[k] != 0) == ofSet && label[k] < 0) {
              label[k] = count;
              stack.push_back(k);
            }
          }
        }
        int i = 0;
        while (i < dim && off[i] == 1) off[i++] = -1;
        if (i == dim) break;
        ++off[i];
      }
    }
    if (!touchesBorder) ++bounded;
    ++count;
  }
  if (labels) *labels = label;
  if (boundedOut) *boundedOut = bounded;
  return count;
}

// Euler characteristic of the closure: cells in doubled coordinates.
template <int dim>
long eulerCharacteristic(const CubeGrid<dim>& grid) {
  std::set<std::array<int, dim>> cells;
  for (std::size_t k = 0; k < grid.present.size(); ++k) {
    if (!grid.present[k]) continue;
    const Cube<dim> c = grid.cubeAt(k);
    std::array<int, dim> off;
    off.fill(0);
    while (true) {
      std::array<int, dim> cell;
      for (int i = 0; i < dim; ++i) cell[i] = 2 * c[i] + off[i];
      cells.insert(cell);
      int i = 0;
      while (i < dim && off[i] == 2) off[i++] = 0;
      if (i == dim) break;
      ++off[i];
    }
  }
  long chi = 0;
  for (const auto& cell : cells) {
    int odd = 0;
    for (int i = 0; i < dim; ++i) odd += cell[i] & 1;
    chi += (odd % 2 == 0) ? 1 : -1;
  }
  return chi;
}

// The grid with one empty layer around it, so that the outer complement is one piece.
template <int dim>
CubeGrid<dim> padded(const CubeGrid<dim>& grid) {
  Cube<dim> sizes;
  for (int i = 0; i < dim; ++i) sizes[i] = grid.sizes[i] + 2;
  CubeGrid<dim> big(sizes);
  for (std::size_t k = 0; k < grid.present.size(); ++k) {
    if (!grid.present[k]) continue;
    Cube<dim> c = grid.cubeAt(k);
    for (int i = 0; i < dim; ++i) ++c[i];
    big.add(c);
  }
  return big;
}

}  // namespace detail

// Betti numbers 0 .. dim-1 of the union of closed cubes.
template <int dim>
std::vector<int> independentBetti(const CubeGrid<dim>& grid) {
  const CubeGrid<dim> big = detail::padded(grid);
  const int components = detail::countComponents(big, true, true);
  int holes = 0;
  detail::countComponents(big, false, false, nullptr, &holes);
  const long chi = detail::eulerCharacteristic(grid);
  if constexpr (dim == 2) {
    return {components, holes};
  } else {
    // chi = b0 - b1 + b2
    return {components, static_cast<int>(components + holes - chi), holes};
  }
}

// Component label (3^d - 1 neighbours) of every cube of the grid, -1 off the set.
template <int dim>
std::vector<int> componentLabels(const CubeGrid<dim>& grid) {
  std::vector<int> labels;
  detail::countComponents(grid, true, true, &labels);
  return labels;
}

#endif
