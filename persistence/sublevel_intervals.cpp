#include "persistence/sublevel_intervals.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

#include "persistence/guarded_arithmetic.h"
#include "persistence/sparse_matrix.h"

namespace {

using Counts = std::vector<std::vector<int>>;
// The level index of a cell: 0 .. levels-1, or `levels` for a cell outside the top set.
using LevelIndex = std::uint16_t;
using CellId = std::int32_t;

// The cells of the sub-box on one grid: that of its cubes with a collar of one cube. The
// vertex at p (0 <= p[a] <= n[a]) has the number sum p[a] * stride[a], which is also that
// of the collared cube of cube coordinates p - 1; the cube of cube coordinates c is then
// the one at vertex c plus `diagonal`. A cell of kind k (an edge along axis k, a face
// across axis k) at vertex p is numbered k * cells + the number of p.
template <int dim>
struct CellGrid {
  int n[3] = {1, 1, 1};
  std::int64_t stride[3] = {0, 0, 0};
  std::int64_t cells = 1;
  std::int64_t diagonal = 0;
  LevelIndex absent = 0;
  std::vector<LevelIndex> cube;  // of every collared cube; the collar is absent

  CellGrid(const LevelImage& image, int bot, int levels) : absent(static_cast<LevelIndex>(levels)) {
    std::int64_t step = 1;
    for (int a = 0; a < dim; ++a) {
      n[a] = image.box.hi[a] - image.box.lo[a];
      stride[a] = step;
      diagonal += step;
      step *= n[a] + 2;
    }
    cells = step;
    cube.assign(static_cast<std::size_t>(cells), absent);
    const int top = bot + levels - 1;
    const std::int64_t nx = image.sizes[0];
    const std::int64_t ny = image.sizes[1];
    const int zCount = dim == 3 ? n[2] : 1;
    for (int z = 0; z < zCount; ++z)
      for (int y = 0; y < n[1]; ++y) {
        const std::int64_t imageZ = dim == 3 ? image.box.lo[2] + z : 0;
        const std::int16_t* row = image.levels + nx * (image.box.lo[1] + y + ny * imageZ) + image.box.lo[0];
        LevelIndex* cubes = cube.data() + diagonal + y * stride[1] + (dim == 3 ? z * stride[2] : 0);
        for (int x = 0; x < n[0]; ++x) {
          const int v = row[x];
          cubes[x] = v > top ? absent : static_cast<LevelIndex>(v <= bot ? 0 : v - bot);
        }
      }
  }

  // Calls f(id, p) for every vertex of the sub-box.
  template <typename F>
  void forEachVertex(const F& f) const {
    int p[3] = {0, 0, 0};
    for (p[2] = 0; p[2] <= (dim == 3 ? n[2] : 0); ++p[2])
      for (p[1] = 0; p[1] <= n[1]; ++p[1]) {
        std::int64_t id = p[1] * stride[1] + (dim == 3 ? p[2] * stride[2] : 0);
        for (p[0] = 0; p[0] <= n[0]; ++p[0], ++id) f(id, p);
      }
  }

  // The lowest level of the cubes at vertex + diagonal - the sums of the strides of `free`
  // axes (a bit each): the cubes that hold the cell spanning the other axes from vertex.
  LevelIndex lowestCube(std::int64_t vertex, unsigned free) const {
    LevelIndex lowest = absent;
    for (unsigned subset = free;; subset = (subset - 1) & free) {
      std::int64_t at = vertex + diagonal;
      for (int a = 0; a < dim; ++a)
        if (subset >> a & 1u) at -= stride[a];
      lowest = std::min(lowest, cube[static_cast<std::size_t>(at)]);
      if (subset == 0) break;
    }
    return lowest;
  }
};

// Cells by rising level, then number: bucket t of `order` is order[first[t] .. first[t+1]).
struct LevelOrder {
  std::vector<CellId> order;
  std::vector<std::size_t> first;

  // From the (id, level) pairs that `each` makes, levels 0 .. top (inclusive).
  template <typename Each>
  LevelOrder(int top, const Each& each) : first(static_cast<std::size_t>(top) + 2, 0) {
    each([&](CellId, LevelIndex t) { ++first[t + 1u]; });
    for (std::size_t t = 1; t < first.size(); ++t) first[t] += first[t - 1];
    order.resize(first.back());
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    each([&](CellId id, LevelIndex t) { order[next[t]++] = id; });
  }
};

// Disjoint components, each root keeping a birth.
class Components {
 public:
  explicit Components(std::int64_t nodes) : m_parent(static_cast<std::size_t>(nodes)), m_birth(m_parent.size()) {
    std::iota(m_parent.begin(), m_parent.end(), 0);
  }
  CellId find(CellId x) {
    while (m_parent[static_cast<std::size_t>(x)] != x) {
      CellId& up = m_parent[static_cast<std::size_t>(x)];
      up = m_parent[static_cast<std::size_t>(up)];
      x = up;
    }
    return x;
  }
  void attach(CellId child, CellId root) { m_parent[static_cast<std::size_t>(child)] = root; }
  LevelIndex& birth(CellId root) { return m_birth[static_cast<std::size_t>(root)]; }
  bool isRoot(CellId x) const { return m_parent[static_cast<std::size_t>(x)] == x; }

 private:
  std::vector<CellId> m_parent;
  std::vector<LevelIndex> m_birth;
};

Counts emptyCounts(int levels) {
  return Counts(static_cast<std::size_t>(levels) + 1, std::vector<int>(static_cast<std::size_t>(levels) + 1, 0));
}

// A class born at level index `birth` and killed at `death` (levels: never): alive at
// birth .. death-1.
void addInterval(Counts& counts, int birth, int death, int levels) {
  if (birth < death) ++counts[static_cast<std::size_t>(birth)][static_cast<std::size_t>(std::min(death, levels) - 1)];
}

// The edges of the top set by rising level, joining the components of the vertices: a join
// ends the younger component's class (merged(birth, t)); an edge within one component makes
// a 1-cycle (cycle(edge, t)). Returns the components, to read the classes left.
template <int dim, typename Merged, typename Cycle>
Components joinVertices(const CellGrid<dim>& grid, const Merged& merged, const Cycle& cycle) {
  Components components(grid.cells);
  const unsigned all = (1u << dim) - 1;
  grid.forEachVertex([&](std::int64_t id, const int*) {
    components.birth(static_cast<CellId>(id)) = grid.lowestCube(id, all);
  });
  const LevelOrder edges(grid.absent - 1, [&](const auto& add) {
    for (int a = 0; a < dim; ++a)
      grid.forEachVertex([&](std::int64_t id, const int* p) {
        if (p[a] == grid.n[a]) return;
        const LevelIndex t = grid.lowestCube(id, all & ~(1u << a));
        if (t < grid.absent) add(static_cast<CellId>(a * grid.cells + id), t);
      });
  });
  for (std::size_t t = 0; t + 1 < edges.first.size(); ++t)
    for (std::size_t k = edges.first[t]; k < edges.first[t + 1]; ++k) {
      const CellId edge = edges.order[k];
      const std::int64_t axis = edge / grid.cells;
      const auto from = static_cast<CellId>(edge - axis * grid.cells);
      CellId u = components.find(from);
      CellId w = components.find(static_cast<CellId>(from + grid.stride[axis]));
      if (u == w) {
        cycle(edge, static_cast<int>(t));
        continue;
      }
      if (components.birth(u) > components.birth(w) || (components.birth(u) == components.birth(w) && u > w))
        std::swap(u, w);
      merged(static_cast<int>(components.birth(w)), static_cast<int>(t));
      components.attach(w, u);
    }
  return components;
}

// The faces of the top cells (across axis a: the cells spanning the other axes) from the
// top level down, joining the components of the complement: the cubes outside the top set
// and the collar, which is one component (the outside) older than all. A join makes a class
// born at the face's level that dies with the younger component's highest cube
// (joined(t, death)); a face within one component ends a class of the grade below
// (within(face, t)). The faces outside the top set join first.
template <int dim, typename Joined, typename Within>
void joinComplement(const CellGrid<dim>& grid, const Joined& joined, const Within& within) {
  Components components(grid.cells);
  const auto outside = static_cast<CellId>(0);  // a collar cube
  {
    int p[3] = {0, 0, 0};
    for (p[2] = 0; p[2] < (dim == 3 ? grid.n[2] + 2 : 1); ++p[2])
      for (p[1] = 0; p[1] < grid.n[1] + 2; ++p[1])
        for (p[0] = 0; p[0] < grid.n[0] + 2; ++p[0]) {
          std::int64_t id = 0;
          bool collar = false;
          for (int a = 0; a < dim; ++a) {
            id += p[a] * grid.stride[a];
            collar = collar || p[a] == 0 || p[a] == grid.n[a] + 1;
          }
          if (collar) components.attach(static_cast<CellId>(id), outside);
          else components.birth(static_cast<CellId>(id)) = grid.cube[static_cast<std::size_t>(id)];
        }
  }
  components.birth(outside) = static_cast<LevelIndex>(grid.absent + 1);
  const LevelOrder faces(grid.absent, [&](const auto& add) {
    for (int a = 0; a < dim; ++a)
      grid.forEachVertex([&](std::int64_t id, const int* p) {
        for (int b = 0; b < dim; ++b)
          if (b != a && p[b] == grid.n[b]) return;
        add(static_cast<CellId>(a * grid.cells + id), grid.lowestCube(id, 1u << a));
      });
  });
  for (std::size_t t = faces.first.size() - 1; t-- > 0;)
    for (std::size_t k = faces.first[t + 1]; k-- > faces.first[t];) {
      const CellId face = faces.order[k];
      const std::int64_t axis = face / grid.cells;
      const std::int64_t at = face - axis * grid.cells + grid.diagonal;
      CellId u = components.find(static_cast<CellId>(at));
      CellId w = components.find(static_cast<CellId>(at - grid.stride[axis]));
      if (u == w) {
        if (t < grid.absent) within(face, static_cast<int>(t));
        continue;
      }
      if (components.birth(u) < components.birth(w) || (components.birth(u) == components.birth(w) && u > w))
        std::swap(u, w);
      joined(static_cast<int>(t), static_cast<int>(components.birth(w)));
      components.attach(w, u);
    }
}

template <int dim>
Counts vertexClasses(const CellGrid<dim>& grid, int levels) {
  Counts counts = emptyCounts(levels);
  Components components = joinVertices(
      grid, [&](int birth, int t) { addInterval(counts, birth, t, levels); }, [](CellId, int) {});
  grid.forEachVertex([&](std::int64_t id, const int*) {
    const auto v = static_cast<CellId>(id);
    if (components.isRoot(v) && components.birth(v) < grid.absent) addInterval(counts, components.birth(v), levels, levels);
  });
  return counts;
}

template <int dim>
Counts complementClasses(const CellGrid<dim>& grid, int levels) {
  Counts counts = emptyCounts(levels);
  joinComplement(grid, [&](int t, int death) { addInterval(counts, t, death, levels); }, [](CellId, int) {});
  return counts;
}

// Divides an integer column by the gcd of its entries once one passes 2^32; mod 2 there is
// nothing to divide.
template <typename Scalar>
void keepPrimitive(std::vector<std::pair<CellId, Scalar>>& column) {
  if constexpr (std::is_integral_v<Scalar>) {
    constexpr Scalar large = Scalar{1} << 32;
    bool grown = false;
    for (const auto& term : column) grown = grown || term.second > large || term.second < -large;
    if (!grown) return;
    Scalar divisor = 0;
    for (const auto& term : column) divisor = std::gcd(divisor, term.second);
    if (divisor > 1)
      for (auto& term : column) term.second /= divisor;
  }
}

struct TooManyTerms {};

// Columns reduced at their last entries (the greatest key), one after the other: a column
// whose last key leads a reduced column takes a multiple of it off, until its last key
// leads none or it is zero. Integer columns are combined over Q without fractions (a
// multiple of the column plus one of the reduced column) and kept primitive once their
// entries grow.
class ColumnReduction {
 public:
  using Term = std::pair<CellId, SweepScalar>;

  // Throws TooManyTerms once the combinations have made more terms than the limits allow,
  // or the reduced columns hold more.
  ColumnReduction(std::size_t keys, ReductionLimits limits) : m_leading(keys, -1), m_limits(limits) {}
  // Reduces the column of `terms` (any order) and returns the key it now leads, -1 when it
  // is zero.
  CellId reduce(std::vector<Term>& terms);

 private:
  void combineWith(SweepScalar a, SweepScalar b, std::size_t reduced);

  std::vector<CellId> m_leading;  // key -> the reduced column it leads, or -1
  std::vector<std::size_t> m_start = {0};  // reduced column k: m_terms[m_start[k] .. m_start[k+1])
  std::vector<Term> m_terms;
  std::vector<Term> m_work;
  std::vector<Term> m_scratch;
  ReductionLimits m_limits;
  std::size_t m_combined = 0;
};

CellId ColumnReduction::reduce(std::vector<Term>& terms) {
  std::sort(terms.begin(), terms.end(), [](const Term& x, const Term& y) { return x.first < y.first; });
  m_work.assign(terms.begin(), terms.end());
  while (!m_work.empty()) {
    const Term last = m_work.back();
    const CellId reduced = m_leading[static_cast<std::size_t>(last.first)];
    if (reduced < 0) break;
    const auto k = static_cast<std::size_t>(reduced);
    const auto [a, b] = cancellingFactors(last.second, m_terms[m_start[k + 1] - 1].second);
    combineWith(a, b, k);
  }
  if (m_work.empty()) return -1;
  if (m_terms.size() + m_work.size() > m_limits.kept) throw TooManyTerms();
  const CellId key = m_work.back().first;
  m_leading[static_cast<std::size_t>(key)] = static_cast<CellId>(m_start.size() - 1);
  m_terms.insert(m_terms.end(), m_work.begin(), m_work.end());
  m_start.push_back(m_terms.size());
  return key;
}

// m_work = a * m_work + b * (reduced column k), whose last entries cancel.
void ColumnReduction::combineWith(SweepScalar a, SweepScalar b, std::size_t k) {
  const Term* other = m_terms.data() + m_start[k];
  const Term* const otherEnd = m_terms.data() + m_start[k + 1];
  const SweepScalar zero(0);
  m_scratch.clear();
  std::size_t i = 0;
  const std::size_t size = m_work.size();
  while (i < size || other != otherEnd) {
    if (other == otherEnd || (i < size && m_work[i].first < other->first)) {
      const SweepScalar value = m_work[i].second;
      m_scratch.emplace_back(m_work[i].first, a == SweepScalar(1) ? value : combination(a, value, zero, zero));
      ++i;
    } else if (i == size || other->first < m_work[i].first) {
      m_scratch.emplace_back(other->first, combination(zero, zero, b, other->second));
      ++other;
    } else {
      const SweepScalar value = combination(a, m_work[i].second, b, other->second);
      if (value != zero) m_scratch.emplace_back(m_work[i].first, value);
      ++i;
      ++other;
    }
  }
  m_work.swap(m_scratch);
  m_combined += m_work.size();
  if (m_combined > m_limits.combined) throw TooManyTerms();
  if (a != SweepScalar(1)) keepPrimitive(m_work);
}

// The squares across axis a at p span axes b < c: the boundary of one is
// E_b(p) + E_c(p + e_b) - E_b(p + e_c) - E_c(p).
struct SquareAxes {
  std::int64_t b, c;
  explicit SquareAxes(std::int64_t a) : b(a == 0 ? 1 : 0), c(a == 2 ? 1 : 2) {}
};

// Grade 1 of a 3-D image. Only the edges that close a cycle of the vertices' components and
// the squares that end a 1-class (within one component of the complement) pair in grade 1:
// the pairs are those of the coboundaries of those edges cut to those squares, reduced in
// the reverse order of the filtration (which keeps the columns of flat regions short).
std::optional<Counts> edgeCycleClasses(const CellGrid<3>& grid, int levels, ReductionLimits limits) {
  Counts counts = emptyCounts(levels);
  std::vector<CellId> cycleEdges;  // by rising level and number
  std::vector<LevelIndex> edgeLevel;
  joinVertices(grid, [](int, int) {}, [&](CellId edge, int t) {
    cycleEdges.push_back(edge);
    edgeLevel.push_back(static_cast<LevelIndex>(t));
  });
  // Rows: the squares that end a 1-class, keyed by falling level and number, so that the
  // oldest square of a column is its last key.
  std::vector<CellId> keyOf(static_cast<std::size_t>(3 * grid.cells), -1);
  std::vector<LevelIndex> keyLevel;
  joinComplement(grid, [](int, int) {}, [&](CellId square, int t) {
    keyOf[static_cast<std::size_t>(square)] = static_cast<CellId>(keyLevel.size());
    keyLevel.push_back(static_cast<LevelIndex>(t));
  });
  ColumnReduction reduction(keyLevel.size(), limits);
  std::vector<ColumnReduction::Term> terms;
  std::size_t paired = 0;
  for (std::size_t k = cycleEdges.size(); k-- > 0;) {
    // The edge along axis a at p lies in the squares spanning a and b at p and p - e_b.
    const std::int64_t a = cycleEdges[k] / grid.cells;
    const std::int64_t p = cycleEdges[k] - a * grid.cells;
    terms.clear();
    const int pAt[3] = {static_cast<int>(p % grid.stride[1]), static_cast<int>(p / grid.stride[1] % (grid.n[1] + 2)),
                        static_cast<int>(p / grid.stride[2])};
    for (std::int64_t b = 0; b < 3; ++b) {
      if (b == a) continue;
      const std::int64_t across = 3 - a - b;
      const SquareAxes axes(across);
      // In the square at q, the edge is E_a(q) (sign + when a is the lower axis) or
      // E_a(q + e_b) (sign - when a is the lower axis).
      const SweepScalar lower = axes.b == a ? SweepScalar(1) : -SweepScalar(1);
      if (pAt[b] < grid.n[b]) {
        const CellId key = keyOf[static_cast<std::size_t>(across * grid.cells + p)];
        if (key >= 0) terms.emplace_back(key, lower);
      }
      if (pAt[b] > 0) {
        const CellId key = keyOf[static_cast<std::size_t>(across * grid.cells + p - grid.stride[b])];
        if (key >= 0) terms.emplace_back(key, -lower);
      }
    }
    const CellId key = reduction.reduce(terms);
    if (key < 0) {
      addInterval(counts, edgeLevel[k], levels, levels);
    } else {
      addInterval(counts, edgeLevel[k], keyLevel[static_cast<std::size_t>(key)], levels);
      ++paired;
    }
  }
  // Every square that ends a 1-class pairs with an edge; if one did not, the counts are
  // not to be trusted, and the caller sweeps the matrices instead.
  if (paired != keyLevel.size()) return std::nullopt;
  return counts;
}

}  // namespace

template <int dim>
std::optional<Counts> sublevelIntervals(const LevelImage& image, int grade, int bot, int levels,
                                        ReductionLimits limits) {
  const CellGrid<dim> grid(image, bot, levels);
  if (grade == 0) return vertexClasses(grid, levels);
  if (grade == dim - 1) return complementClasses(grid, levels);
  try {
    if constexpr (dim == 3) return edgeCycleClasses(grid, levels, limits);
  } catch (const PersistenceOverflow&) {
  } catch (const TooManyTerms&) {
  }
  return std::nullopt;
}

template std::optional<Counts> sublevelIntervals<2>(const LevelImage&, int, int, int, ReductionLimits);
template std::optional<Counts> sublevelIntervals<3>(const LevelImage&, int, int, int, ReductionLimits);
