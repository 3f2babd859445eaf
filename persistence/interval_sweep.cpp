#include "persistence/interval_sweep.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

#include "run/parallel.h"

namespace {

int lastKey(const SweepChain& chain) { return std::prev(chain.end())->first; }

// Columns per parallel block of images: enough to outweigh the scheduling of a block.
constexpr std::size_t kImageBlock = 512;
// Inputs a stage maps and reduces per round when the stages run side by side: small
// enough that a stage passes its first survivors on early, large enough to outweigh the
// two loops of a round.
constexpr std::size_t kStageBatch = 4096;
// Inputs per round of a stage on one thread: enough blocks for every thread of its loop,
// and only that many unreduced images held.
constexpr std::size_t kSerialBatch = 64 * kImageBlock;

using Counts = std::vector<std::vector<int>>;

// The transpose of `map` (from `sources` to `targets` generators), with the generators of
// both levels numbered from the last.
ColumnMatrix reversedTranspose(const ColumnMatrix& map, int sources, int targets) {
  ColumnMatrix transpose(static_cast<std::size_t>(targets));
  for (int g = sources - 1; g >= 0; --g)  // reversed source numbers rise
    for (const auto& entry : map[static_cast<std::size_t>(g)])
      transpose[static_cast<std::size_t>(targets - 1 - entry.first)].append(sources - 1 - g, entry.second);
  return transpose;
}

// One map of the sweep (see addIntervals): it takes the basis of its level in order, oldest
// birth first, and reduces the images. Its survivors, in order and then followed by the unit
// vectors of the rows that lead none, are the basis of the next level, read from here by the
// next stage while this one goes on: a survivor never changes once kept.
struct Stage {
  ColumnMatrix matrix;  // one column per generator of the level, keys below `rows`
  int rows = 0;
  // leader[row] = the survivor whose last entry is in that row, or -1.
  std::vector<int> leader;
  std::vector<SweepChain> survivors;  // reserved for `rows` up front: they never move
  std::vector<int> survivorBirths;
  // The basis of the level, as far as the previous stage has published it, and how much
  // of it is taken.
  std::size_t available = 0;
  std::size_t taken = 0;  // mapped or being mapped
  std::size_t reduced = 0;
  bool complete = false;  // the previous stage has published all of its basis
  bool finished = false;  // all taken and reduced
  std::size_t published = 0;  // survivors the next stage may read
  std::size_t released = 0;  // survivors of the previous stage released here
  std::vector<SweepChain> images;  // of inputs reduced..: reduced this round
  std::vector<SweepChain> mapped;  // of the inputs after them: made this round
  std::vector<int> ends;  // ends[birth]: classes that end at this level
  SweepChain scratch;
};

// The sweep over the levels, one stage per map. The stages run in rounds: each round maps
// a batch of every stage's available basis in parallel blocks, then reduces the batches,
// every stage on its own in order, side by side; between rounds the survivors are
// published to the next stage. The operations of a stage and their order are those of a
// level after level sweep, whatever the rounds: only the schedule changes. On one thread
// only the lowest stage not finished works, so that the survivors of at most one level are
// held besides the basis they come from.
class IntervalSweep {
 public:
  IntervalSweep(std::vector<ColumnMatrix>&& maps, const std::vector<int>& generators, Counts& dual);
  void run();
  std::size_t intervals() const { return m_intervals; }

 private:
  // Input i of stage s: a survivor of stage s-1, or a unit vector, born at its level.
  // Stage 0's inputs are the unit vectors of level 0.
  const SweepChain* inputVector(std::size_t s, std::size_t i, SweepChain& unit) const;
  int inputBirth(std::size_t s, std::size_t i) const;
  std::size_t basisSize(std::size_t s) const;
  void reduce(std::size_t s);
  void finishStage(std::size_t s);
  void publish();

  std::vector<Stage> m_stages;
  int m_topGenerators;
  // units[s] = rows of stage s-1 that lead no survivor (the new generators of level s),
  // known once it finished; for s = 0, all of level 0.
  std::vector<std::vector<int>> m_units;
  Counts& m_dual;
  std::size_t m_intervals = 0;
};

IntervalSweep::IntervalSweep(std::vector<ColumnMatrix>&& maps, const std::vector<int>& generators, Counts& dual)
    : m_topGenerators(generators.back()), m_dual(dual) {
  const std::size_t n = generators.size();
  m_stages.resize(n - 1);
  m_units.resize(n);
  for (int g = 0; g < m_topGenerators; ++g) m_units[0].push_back(g);
  // Stage s maps dual level s (level n-1-s) by the transpose of map n-2-s.
  parallelFor(n - 1, [&](std::size_t s) {
    const std::size_t step = n - 2 - s;
    Stage& stage = m_stages[s];
    stage.rows = generators[step];
    stage.matrix = reversedTranspose(maps[step], generators[step], generators[step + 1]);
    ColumnMatrix().swap(maps[step]);
    stage.ends.assign(n, 0);
  });
  if (!m_stages.empty()) {
    m_stages[0].available = m_units[0].size();
    m_stages[0].complete = true;
  }
}

std::size_t IntervalSweep::basisSize(std::size_t s) const {
  return s == 0 ? m_units[0].size() : m_stages[s - 1].published + m_units[s].size();
}

const SweepChain* IntervalSweep::inputVector(std::size_t s, std::size_t i, SweepChain& unit) const {
  if (s > 0) {
    const Stage& previous = m_stages[s - 1];
    if (i < previous.published) return &previous.survivors[i];
    i -= previous.published;
  }
  unit = SweepChain(m_units[s][i]);
  return &unit;
}

int IntervalSweep::inputBirth(std::size_t s, std::size_t i) const {
  if (s > 0) {
    const Stage& previous = m_stages[s - 1];
    if (i < previous.published) return previous.survivorBirths[i];
  }
  return static_cast<int>(s);
}

// Reduces the images made of stage s's next inputs, in order.
void IntervalSweep::reduce(std::size_t s) {
  Stage& stage = m_stages[s];
  const std::size_t first = stage.reduced;
  const std::size_t last = first + stage.images.size();
  if (stage.leader.empty()) {
    stage.leader.assign(static_cast<std::size_t>(stage.rows), -1);
    stage.survivors.reserve(static_cast<std::size_t>(stage.rows));
    stage.survivorBirths.reserve(static_cast<std::size_t>(stage.rows));
  }
  for (std::size_t k = first; k < last; ++k) {
    SweepChain& image = stage.images[k - first];
    while (!image.empty()) {
      const int owner = stage.leader[static_cast<std::size_t>(lastKey(image))];
      if (owner < 0) break;
      eliminateLast(image, stage.survivors[static_cast<std::size_t>(owner)], stage.scratch);
    }
    const int birth = inputBirth(s, k);
    if (image.empty()) {
      ++stage.ends[static_cast<std::size_t>(birth)];
    } else {
      divideByContent(image, stage.scratch);
      stage.leader[static_cast<std::size_t>(lastKey(image))] = static_cast<int>(stage.survivors.size());
      stage.survivorBirths.push_back(birth);
      stage.survivors.push_back(image);  // a copy of its size: the merges leave spare capacity behind
    }
    image = SweepChain();
  }
  stage.images.clear();
  stage.reduced = last;
}

// Stage s has reduced its whole basis: the rows that lead no survivor are the new
// generators of the next level, and what stage s held only for its own reductions goes.
void IntervalSweep::finishStage(std::size_t s) {
  Stage& stage = m_stages[s];
  std::vector<int>& units = m_units[s + 1];
  for (int row = 0; row < stage.rows; ++row)
    if (stage.leader.empty() || stage.leader[static_cast<std::size_t>(row)] < 0) units.push_back(row);
  std::vector<int>().swap(stage.leader);
  ColumnMatrix().swap(stage.matrix);
  std::vector<SweepChain>().swap(stage.images);
  std::vector<SweepChain>().swap(stage.mapped);
  stage.finished = true;
}

// Between rounds: what each stage kept becomes readable by the next, and a finished
// stage completes the next one's basis.
void IntervalSweep::publish() {
  for (std::size_t s = 0; s < m_stages.size(); ++s) {
    m_stages[s].published = m_stages[s].survivors.size();
    if (s + 1 == m_stages.size()) continue;
    Stage& next = m_stages[s + 1];
    if (next.complete) continue;
    next.available = m_stages[s].published;
    if (m_stages[s].finished) {
      next.available = basisSize(s + 1);
      next.complete = true;
    }
  }
}

void IntervalSweep::run() {
  const std::size_t n = m_stages.size() + 1;
  const bool oneThread = loopsRunSerially();
  std::vector<std::size_t> reductions;  // stages that reduce this round
  struct Block {
    std::size_t stage, first, last, base;  // inputs first..last-1 to mapped[k - base]
  };
  std::vector<Block> blocks;
  while (!m_stages.empty() && !m_stages.back().finished) {
    reductions.clear();
    blocks.clear();
    for (std::size_t s = 0; s < m_stages.size(); ++s) {
      Stage& stage = m_stages[s];
      if (stage.finished) continue;
      std::swap(stage.images, stage.mapped);
      if (!stage.images.empty() || (stage.complete && stage.taken == stage.available)) reductions.push_back(s);
      const std::size_t count = std::min(stage.available - stage.taken, oneThread ? kSerialBatch : kStageBatch);
      stage.mapped.assign(count, SweepChain());
      for (std::size_t first = 0; first < count; first += kImageBlock)
        blocks.push_back({s, stage.taken + first, stage.taken + std::min(count, first + kImageBlock), stage.taken});
      stage.taken += count;
      if (oneThread) break;
    }
    // The reductions of the images made in the last round, beside the images of the next.
    parallelFor(reductions.size() + blocks.size(), [&](std::size_t task) {
      if (task < reductions.size()) {
        const std::size_t s = reductions[task];
        reduce(s);
        Stage& stage = m_stages[s];
        if (stage.complete && stage.reduced == stage.available) finishStage(s);
        return;
      }
      const Block& block = blocks[task - reductions.size()];
      Stage& stage = m_stages[block.stage];
      SweepChain unit;
      for (std::size_t k = block.first; k < block.last; ++k)
        stage.mapped[k - block.base] = imageOf(stage.matrix, stage.rows, *inputVector(block.stage, k, unit));
    });
    // A survivor is released once its stage has finished and the next one has mapped it.
    for (std::size_t s = 1; s < m_stages.size(); ++s) {
      Stage& previous = m_stages[s - 1];
      if (!previous.finished) continue;
      Stage& stage = m_stages[s];
      const std::size_t end = std::min(stage.taken, previous.published);
      for (; stage.released < end; ++stage.released) previous.survivors[stage.released] = SweepChain();
    }
    publish();
  }
  // Every class still alive ends at the top dual level.
  for (std::size_t s = 0; s < m_stages.size(); ++s)
    for (std::size_t birth = 0; birth < n; ++birth) {
      m_dual[birth][s] += m_stages[s].ends[birth];
      m_intervals += static_cast<std::size_t>(m_stages[s].ends[birth]);
    }
  const std::size_t top = n - 1;
  for (std::size_t i = 0; i < basisSize(top); ++i) {
    ++m_dual[static_cast<std::size_t>(inputBirth(top, i))][top];
    ++m_intervals;
  }
}

}  // namespace

std::size_t addIntervals(std::vector<ColumnMatrix>&& maps, const std::vector<int>& generators,
                         std::vector<std::vector<int>>& counts) {
  const int n = static_cast<int>(generators.size());
  Counts dual(counts.size(), std::vector<int>(counts.size(), 0));
  IntervalSweep sweep(std::move(maps), generators, dual);
  sweep.run();
  // Dual level d is level n-1-d.
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      counts[static_cast<std::size_t>(n - 1 - j)][static_cast<std::size_t>(n - 1 - i)] +=
          dual[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return sweep.intervals();
}
