#include "persistence/interval_sweep.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "run/parallel.h"

namespace {

int lastKey(const SweepChain& chain) { return std::prev(chain.end())->first; }

// Columns per parallel block of images: enough to outweigh the scheduling of a block.
constexpr std::size_t kImageBlock = 2048;
// Images made before they are reduced: enough blocks for every thread.
constexpr std::size_t kImagesPerRound = 32 * kImageBlock;

using Counts = std::vector<std::vector<int>>;

// The sweep over the levels (see addIntervals).
class IntervalSweep {
 public:
  // Starts at level 0 with `generators` generators; an interval from level i to level j
  // adds 1 to counts[i][j].
  IntervalSweep(int generators, Counts& counts);

  // Maps the current level by `matrix` (one column per generator, keys below `generators`)
  // to the next level, which has `generators` generators.
  void mapTo(const ColumnMatrix& matrix, int generators);
  // Ends the sweep at the current level, where the classes still alive end.
  void finish();

  std::size_t intervals() const { return m_intervals; }

 private:
  void endInterval(int birth);

  Counts& m_counts;
  int m_level = 0;
  std::size_t m_intervals = 0;
  std::vector<int> m_births;
  std::vector<SweepChain> m_basis;
};


IntervalSweep::IntervalSweep(int generators, Counts& counts) : m_counts(counts) {
  m_births.assign(static_cast<std::size_t>(generators), 0);
  m_basis.reserve(static_cast<std::size_t>(generators));
  for (int g = 0; g < generators; ++g) m_basis.emplace_back(g);
}

void IntervalSweep::endInterval(int birth) {
  ++m_counts[static_cast<std::size_t>(birth)][static_cast<std::size_t>(m_level)];
  ++m_intervals;
}

void IntervalSweep::mapTo(const ColumnMatrix& matrix, int generators) {
  // leader[row] = the vector of the next basis whose last entry is in that row, or -1.
  std::vector<int> leader(static_cast<std::size_t>(generators), -1);
  std::vector<int> births;
  std::vector<SweepChain> basis;
  births.reserve(static_cast<std::size_t>(generators));
  basis.reserve(static_cast<std::size_t>(generators));
  SweepChain scratch;
  // The images are made in parallel a round of blocks at a time and then reduced in order,
  // so that only one round of unreduced images is held.
  const std::size_t count = m_basis.size();
  std::vector<SweepChain> images;
  for (std::size_t first = 0; first < count; first += kImagesPerRound) {
    const std::size_t last = std::min(count, first + kImagesPerRound);
    images.assign(last - first, SweepChain());
    parallelFor((last - first + kImageBlock - 1) / kImageBlock, [&](std::size_t block) {
      const std::size_t end = std::min(last, first + (block + 1) * kImageBlock);
      for (std::size_t k = first + block * kImageBlock; k < end; ++k) {
        images[k - first] = imageOf(matrix, generators, m_basis[k]);
        m_basis[k] = SweepChain();
      }
    });
    for (std::size_t k = first; k < last; ++k) {
      SweepChain& image = images[k - first];
      while (!image.empty()) {
        const int owner = leader[static_cast<std::size_t>(lastKey(image))];
        if (owner < 0) break;
        eliminateLast(image, basis[static_cast<std::size_t>(owner)], scratch);
      }
      if (image.empty()) {
        endInterval(m_births[k]);
      } else {
        divideByContent(image, scratch);
        leader[static_cast<std::size_t>(lastKey(image))] = static_cast<int>(basis.size());
        births.push_back(m_births[k]);
        basis.push_back(image);  // a copy of its size: the merges leave spare capacity behind
      }
      image = SweepChain();
    }
  }
  ++m_level;
  for (int row = 0; row < generators; ++row) {
    if (leader[static_cast<std::size_t>(row)] >= 0) continue;
    births.push_back(m_level);
    basis.emplace_back(row);
  }
  m_births = std::move(births);
  m_basis = std::move(basis);
}

void IntervalSweep::finish() {
  for (int birth : m_births) endInterval(birth);
  m_births.clear();
  m_basis.clear();
}

// The transpose of `map` (from `sources` to `targets` generators), with the generators of
// both levels numbered from the last.
ColumnMatrix reversedTranspose(const ColumnMatrix& map, int sources, int targets) {
  ColumnMatrix transpose(static_cast<std::size_t>(targets));
  for (int g = sources - 1; g >= 0; --g)  // reversed source numbers rise
    for (const auto& entry : map[static_cast<std::size_t>(g)])
      transpose[static_cast<std::size_t>(targets - 1 - entry.first)].append(sources - 1 - g, entry.second);
  return transpose;
}

}  // namespace

std::size_t addIntervals(std::vector<ColumnMatrix>&& maps, const std::vector<int>& generators,
                         std::vector<std::vector<int>>& counts) {
  const int n = static_cast<int>(generators.size());
  Counts dual(counts.size(), std::vector<int>(counts.size(), 0));
  IntervalSweep sweep(generators[static_cast<std::size_t>(n - 1)], dual);
  for (int k = n - 2; k >= 0; --k) {
    const auto step = static_cast<std::size_t>(k);
    const ColumnMatrix transpose = reversedTranspose(maps[step], generators[step], generators[step + 1]);
    ColumnMatrix().swap(maps[step]);
    sweep.mapTo(transpose, generators[step]);
  }
  sweep.finish();
  // Dual level d is level n-1-d.
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      counts[static_cast<std::size_t>(n - 1 - j)][static_cast<std::size_t>(n - 1 - i)] +=
          dual[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return sweep.intervals();
}
