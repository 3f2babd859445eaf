#include "persistence/interval_sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "run/parallel.h"

namespace {

int lastKey(const SweepChain& chain) { return std::prev(chain.end())->first; }

// Inputs per chunk: the images of a chunk are made by one worker, and a stage reduces and
// publishes a chunk at a time.
constexpr std::size_t kChunk = 256;
// Chunks of a stage mapped ahead of its reductions at most: bounds the images held.
constexpr std::size_t kChunksAhead = 64;
// Workers of the side by side sweep: more than there are threads; a worker that starts
// once the work is done returns at once.
constexpr std::size_t kWorkers = 64;
// Workers that map and reduce ahead the chunks of a batch, one stage after the other.
constexpr std::size_t kBatchWorkers = 16;
// Polls without work a worker yields its processor for before it sleeps between polls.
constexpr std::size_t kIdleYields = 16;
// The sleep between polls after `sleeps` of them without work: from 50 microseconds,
// doubled every 16 polls up to 800, so that workers that find nothing for long (a stage
// waits for the one before) wake less often.
std::chrono::microseconds idleSleep(std::size_t sleeps) {
  return std::chrono::microseconds(50 << std::min<std::size_t>(sleeps / 16, 4));
}
// Inputs of all stages below which the stages run one after the other on any number of
// threads: the workers' polls would cost more than the side by side reductions save.
constexpr std::size_t kSideBySideInputs = 64 * kChunk;

using Counts = std::vector<std::vector<int>>;

// What a reduction works in: the image spread over the rows, and a bit for each survivor
// the image is still to be reduced by.
struct ReductionScratch {
  DenseVector dense;
  std::vector<std::uint64_t> pending;

  void fit(int rows) {
    dense.fit(rows);
    const std::size_t words = static_cast<std::size_t>(rows) / 64 + 1;
    if (pending.size() < words) pending.resize(words, 0);
  }
};

// One map of the sweep (see addIntervals): it takes the basis of its level in order, oldest
// birth first, and reduces the images. Its survivors, in order and then followed by the unit
// vectors of the rows that lead none, are the basis of the next level, which the next stage
// reads while this one goes on: a survivor never changes once published.
struct Stage {
  const PackedColumns* matrix = nullptr;  // the dual map: one column per generator of the level
  std::size_t inputs = 0;  // generators of the level
  std::size_t chunks = 0;
  // leader[row] = the survivor whose pivot (its last entry) is in that row, or -1. Workers
  // that reduce images ahead read those of the survivors published.
  std::vector<std::atomic<int>> leader;
  std::vector<PackedSweepVector> survivors;  // reserved for all rows up front: they never move
  std::vector<int> survivorBirths;
  ReductionScratch reduction;  // of the images reduced in order
  std::vector<int> ends;  // ends[birth]: classes that end at this level
  std::size_t released = 0;  // survivors of the previous stage released here
  SweepChain contentScratch;
  // Side by side: chunk c's images are in images[(c % kChunksAhead) * kChunk ..] once
  // mappedChunk[c % kChunksAhead] is c + 1. Chunks are claimed in order by nextChunk, and
  // reduced in order by the one worker that holds `reducing`.
  std::vector<SweepChain> images;
  std::vector<std::atomic<std::size_t>> mappedChunk;
  // An idle worker reduces the images of a mapped chunk further, at the survivors published
  // since (see reduceFurtherAhead). holder[slot] is 2 (c + 1) while chunk c is there and
  // free, one more while a worker holds it, 0 once the reductions in order took it; these
  // set stopFurther[slot] to have the holder let go. reducedAt[slot]: survivors its images
  // were all reduced at.
  std::vector<std::atomic<std::size_t>> holder;
  std::vector<std::atomic<bool>> stopFurther;
  std::vector<std::atomic<std::size_t>> reducedAt;
  // What the workers poll, apart from what the reductions use: a worker that polls does
  // not take the reducing worker's cache lines away.
  alignas(64) std::atomic<std::size_t> published{0};  // survivors the next stage may read
  std::atomic<bool> finished{false};  // all reduced, and the units of the next level known
  std::atomic<std::size_t> reducedChunks{0};
  alignas(64) std::atomic<std::size_t> nextChunk{0};
  alignas(64) std::atomic<bool> reducing{false};
};

// The sweep over the levels, one stage per map. A stage's operations and their order are
// those of a sweep level after level; only the schedule differs. On one thread the stages
// run one after the other, so that the survivors of at most one level are held besides the
// basis they come from. Otherwise workers take whatever work is ready: the images of a
// chunk whose inputs are published, or the reductions of a stage's mapped chunks, in order;
// so the stages of all levels run side by side, each a chunk behind the one before.
class IntervalSweep {
 public:
  // With `sideBySide` the stages run side by side, otherwise one after the other.
  IntervalSweep(const std::vector<PackedColumns>& duals, const std::vector<int>& generators, Counts& dual,
                bool sideBySide);
  void run();
  std::size_t intervals() const { return m_intervals; }

 private:
  // Input i of stage s: a survivor of stage s-1, or a unit vector, born at its level.
  // Stage 0's inputs are the unit vectors of level 0.
  const PackedSweepVector* inputVector(std::size_t s, std::size_t i, PackedSweepVector& unit) const;
  int inputBirth(std::size_t s, std::size_t i) const;
  std::size_t availableInputs(std::size_t s) const;
  void mapInputs(std::size_t s, std::size_t first, std::size_t last, SweepChain* images) const;
  std::size_t reduceAhead(std::size_t s, SweepChain* images, std::size_t count, ReductionScratch& scratch);
  void reduce(std::size_t s, std::size_t first, std::size_t last, SweepChain* images);
  void releaseInputs(std::size_t s, std::size_t last);
  void startStage(std::size_t s);
  void finishStage(std::size_t s);
  void runSerially();
  void runSideBySide();
  bool mapNextChunk(std::size_t s, std::size_t ahead, ReductionScratch& scratch);
  bool reduceFurtherAhead(std::size_t s, ReductionScratch& scratch);
  void takeChunk(std::size_t s, std::size_t c);
  bool reduceMappedChunks(std::size_t s);

  const bool m_sideBySide;
  std::vector<Stage> m_stages;
  // units[s] = rows of stage s-1 that lead no survivor (the new generators of level s),
  // known once it finished; for s = 0, all of level 0.
  std::vector<std::vector<int>> m_units;
  Counts& m_dual;
  std::size_t m_intervals = 0;
};

IntervalSweep::IntervalSweep(const std::vector<PackedColumns>& duals, const std::vector<int>& generators,
                             Counts& dual, bool sideBySide)
    : m_sideBySide(sideBySide),
      m_stages(generators.size() - 1),
      m_units(generators.size()),
      m_dual(dual) {
  const std::size_t n = generators.size();
  for (int g = 0; g < generators.back(); ++g) m_units[0].push_back(g);
  // Stage s maps dual level s (level n-1-s) by the dual of map n-2-s.
  for (std::size_t s = 0; s + 1 < n; ++s) {
    Stage& stage = m_stages[s];
    stage.matrix = &duals[n - 2 - s];
    stage.inputs = static_cast<std::size_t>(generators[n - 1 - s]);
    stage.chunks = (stage.inputs + kChunk - 1) / kChunk;
    stage.ends.assign(n, 0);
  }
}

const PackedSweepVector* IntervalSweep::inputVector(std::size_t s, std::size_t i, PackedSweepVector& unit) const {
  if (s > 0) {
    const Stage& previous = m_stages[s - 1];
    const std::size_t survivors = previous.published.load(std::memory_order_acquire);
    if (i < survivors) return &previous.survivors[i];
    i -= survivors;
  }
  unit = PackedSweepVector(SweepChain(m_units[s][i]));
  return &unit;
}

int IntervalSweep::inputBirth(std::size_t s, std::size_t i) const {
  if (s > 0) {
    const Stage& previous = m_stages[s - 1];
    if (i < previous.published.load(std::memory_order_acquire)) return previous.survivorBirths[i];
  }
  return static_cast<int>(s);
}

// What stage s holds while it reduces, for all the rows of the next level.
void IntervalSweep::startStage(std::size_t s) {
  Stage& stage = m_stages[s];
  const auto rows = static_cast<std::size_t>(stage.matrix->rows);
  stage.leader = std::vector<std::atomic<int>>(rows);
  for (std::atomic<int>& owner : stage.leader) owner.store(-1, std::memory_order_relaxed);
  stage.survivors.reserve(rows);
  stage.survivorBirths.reserve(rows);
  stage.reduction.fit(stage.matrix->rows);
}

// Inputs of stage s published so far: all of them once the previous stage finished.
std::size_t IntervalSweep::availableInputs(std::size_t s) const {
  if (s == 0 || m_stages[s - 1].finished.load(std::memory_order_acquire)) return m_stages[s].inputs;
  return m_stages[s - 1].published.load(std::memory_order_acquire);
}

void IntervalSweep::mapInputs(std::size_t s, std::size_t first, std::size_t last, SweepChain* images) const {
  PackedSweepVector unit;
  for (std::size_t k = first; k < last; ++k) images[k - first] = imageOf(*m_stages[s].matrix, *inputVector(s, k, unit));
}

// Reduces `image` at the pivots of the survivors of `stage`, in the survivors' order: a
// survivor is zero at the pivots of those before it, so that its multiple removes its own
// pivot and brings in only pivots of later survivors. The survivors still to eliminate
// are bits of `pending`, read in one rising pass (cheaper than a heap of them).
// Only the first `applied` survivors are applied. As no survivor brings in the pivot of one
// before it, reducing then at the later ones is the reduction at all of them.
void reduceAtPivots(const Stage& stage, SweepChain& image, ReductionScratch& scratch, std::size_t applied) {
  const auto leaderOf = [&stage, applied](int key) {
    const int owner = stage.leader[static_cast<std::size_t>(key)].load(std::memory_order_relaxed);
    return static_cast<std::size_t>(owner) < applied ? owner : -1;
  };
  if (std::none_of(image.begin(), image.end(), [&](const auto& entry) { return leaderOf(entry.first) >= 0; })) return;
  DenseVector& vector = scratch.dense;
  std::uint64_t* const pending = scratch.pending.data();
  std::size_t lowest = scratch.pending.size(), highest = 0;  // words that may hold bits
  const auto mark = [&](std::size_t keysFrom) {
    const EntryRange<int> keys = vector.keys();
    for (const int* key = keys.begin() + keysFrom; key != keys.end(); ++key) {
      const int owner = leaderOf(*key);
      if (owner < 0) continue;
      const auto word = static_cast<std::size_t>(owner) / 64;
      pending[word] |= std::uint64_t(1) << (owner % 64);
      lowest = std::min(lowest, word);
      highest = std::max(highest, word);
    }
  };
  vector.load(image);
  mark(0);
  for (std::size_t word = lowest; word <= highest; ++word)
    while (pending[word] != 0) {  // bits of later survivors may come in on the way
      const auto owner = word * 64 + static_cast<std::size_t>(__builtin_ctzll(pending[word]));
      pending[word] &= pending[word] - 1;
      const PackedSweepVector& survivor = stage.survivors[owner];
      const SweepScalar x = vector[survivor.pivotKey()];
      if (x == SweepScalar(0)) continue;  // cancelled on the way
      const std::size_t known = vector.keys().size();
      const auto [a, b] = cancellingFactors(x, survivor.pivotValue());
      vector.combine(a, b, survivor, survivor.pivotKey());
      mark(known);
    }
  image = vector.take();
}

// Reduces `count` images of stage s at the survivors published so far (all there, with their
// leaders, and never moving), beside the stage's reductions in order, which go on from there
// with the same eliminations (see reduceAtPivots), and returns how many survivors that was.
std::size_t IntervalSweep::reduceAhead(std::size_t s, SweepChain* images, std::size_t count,
                                       ReductionScratch& scratch) {
  const Stage& stage = m_stages[s];
  const std::size_t applied = stage.published.load(std::memory_order_acquire);
  if (applied == 0) return 0;
  scratch.fit(stage.matrix->rows);
  for (std::size_t k = 0; k < count; ++k)
    if (!images[k].empty()) reduceAtPivots(stage, images[k], scratch, applied);
  return applied;
}

// Reduces the images of inputs first..last-1 of stage s, in order, and publishes the
// survivors.
void IntervalSweep::reduce(std::size_t s, std::size_t first, std::size_t last, SweepChain* images) {
  Stage& stage = m_stages[s];
  for (std::size_t k = first; k < last; ++k) {
    SweepChain& image = images[k - first];
    if (!image.empty()) reduceAtPivots(stage, image, stage.reduction, stage.survivors.size());
    const int birth = inputBirth(s, k);
    if (image.empty()) {
      ++stage.ends[static_cast<std::size_t>(birth)];
    } else {
      divideByContent(image, stage.contentScratch);
      stage.leader[static_cast<std::size_t>(lastKey(image))].store(static_cast<int>(stage.survivors.size()),
                                                                    std::memory_order_relaxed);
      stage.survivorBirths.push_back(birth);
      stage.survivors.emplace_back(image);
    }
    image = SweepChain();
  }
  stage.published.store(stage.survivors.size(), std::memory_order_release);
}

// A survivor of the previous stage goes once that stage has finished and this one has
// mapped it (inputs up to `last`).
void IntervalSweep::releaseInputs(std::size_t s, std::size_t last) {
  if (s == 0 || !m_stages[s - 1].finished.load(std::memory_order_acquire)) return;
  Stage& stage = m_stages[s];
  std::vector<PackedSweepVector>& survivors = m_stages[s - 1].survivors;
  for (const std::size_t end = std::min(last, survivors.size()); stage.released < end; ++stage.released)
    survivors[stage.released] = PackedSweepVector();
}

// Stage s has reduced its whole basis: the rows that lead no survivor are the new
// generators of the next level, and what stage s held only for its own reductions goes.
void IntervalSweep::finishStage(std::size_t s) {
  Stage& stage = m_stages[s];
  std::vector<int>& units = m_units[s + 1];
  for (std::size_t row = 0; row < stage.leader.size(); ++row)
    if (stage.leader[row].load(std::memory_order_relaxed) < 0) units.push_back(static_cast<int>(row));
  std::vector<std::atomic<int>>().swap(stage.leader);
  stage.reduction = ReductionScratch();
  std::vector<SweepChain>().swap(stage.images);
  // All of the previous stage's survivors are reduced here, and it finished before this.
  if (s > 0) {
    std::vector<PackedSweepVector>().swap(m_stages[s - 1].survivors);
    std::vector<int>().swap(m_stages[s - 1].survivorBirths);
  }
  stage.finished.store(true, std::memory_order_release);
}

// On several threads, workers map the chunks of a batch and, where there are several chunks,
// reduce their images ahead at the survivors so far, each worker in its own scratch; the
// batch is then reduced in order. One thread maps a chunk at a time: the images of a batch
// wait unreduced, and on noisy levels they took hundreds of megabytes.
void IntervalSweep::runSerially() {
  const bool oneThread = loopsRunSerially();
  const std::size_t batch = oneThread ? kChunk : kChunk * kChunksAhead;
  std::vector<SweepChain> images(batch);
  std::vector<ReductionScratch> scratches(oneThread ? 1 : kBatchWorkers);
  for (std::size_t s = 0; s < m_stages.size(); ++s) {
    startStage(s);
    for (std::size_t first = 0; first < m_stages[s].inputs; first += batch) {
      const std::size_t last = std::min(m_stages[s].inputs, first + batch);
      const std::size_t chunks = (last - first + kChunk - 1) / kChunk;
      const std::size_t workers = std::min(scratches.size(), chunks);
      parallelFor(workers, [&](std::size_t w) {
        for (std::size_t c = w; c < chunks; c += workers) {
          const std::size_t from = first + c * kChunk, to = std::min(last, from + kChunk);
          mapInputs(s, from, to, &images[from - first]);
          if (workers > 1) reduceAhead(s, &images[from - first], to - from, scratches[w]);
        }
      });
      releaseInputs(s, last);
      reduce(s, first, last, images.data());
    }
    finishStage(s);
  }
}

// Claims and maps the next chunk of stage s when its inputs are published and the chunk is
// less than `ahead` chunks after the stage's reductions, and reduces its images ahead.
bool IntervalSweep::mapNextChunk(std::size_t s, std::size_t ahead, ReductionScratch& scratch) {
  Stage& stage = m_stages[s];
  std::size_t c = stage.nextChunk.load(std::memory_order_relaxed);
  for (;;) {
    if (c >= stage.chunks || c >= stage.reducedChunks.load(std::memory_order_acquire) + ahead) return false;
    if (std::min(stage.inputs, (c + 1) * kChunk) > availableInputs(s)) return false;
    if (stage.nextChunk.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) break;
  }
  const std::size_t slot = c % kChunksAhead;
  const std::size_t first = c * kChunk, last = std::min(stage.inputs, (c + 1) * kChunk);
  SweepChain* const images = &stage.images[slot * kChunk];
  mapInputs(s, first, last, images);
  stage.reducedAt[slot].store(reduceAhead(s, images, last - first, scratch), std::memory_order_relaxed);
  stage.holder[slot].store(2 * (c + 1), std::memory_order_release);
  stage.mappedChunk[slot].store(c + 1, std::memory_order_release);
  return true;
}

// Reduces the images of the first mapped chunk of stage s that waits for the reductions in
// order (the one they work on aside) and was reduced at fewer survivors than are published
// now, at these: the reductions in order then have less left to do (see reduceAtPivots).
// A worker that does this has nothing else to do; it stops between two images when the
// reductions in order come to the chunk.
bool IntervalSweep::reduceFurtherAhead(std::size_t s, ReductionScratch& scratch) {
  Stage& stage = m_stages[s];
  if (stage.finished.load(std::memory_order_acquire)) return false;
  const std::size_t published = stage.published.load(std::memory_order_acquire);
  const std::size_t mapped = stage.nextChunk.load(std::memory_order_acquire);
  for (std::size_t c = stage.reducedChunks.load(std::memory_order_acquire) + 1; c < mapped; ++c) {
    const std::size_t slot = c % kChunksAhead;
    std::size_t free = 2 * (c + 1);
    if (stage.holder[slot].load(std::memory_order_relaxed) != free ||
        stage.reducedAt[slot].load(std::memory_order_relaxed) >= published ||
        !stage.holder[slot].compare_exchange_strong(free, free + 1, std::memory_order_acquire))
      continue;
    struct Release {  // lets the chunk go, also when a reduction throws
      std::atomic<std::size_t>& holder;
      std::size_t free;
      ~Release() { holder.store(free, std::memory_order_release); }
    } release{stage.holder[slot], free};
    const std::size_t count = std::min(stage.inputs, (c + 1) * kChunk) - c * kChunk;
    SweepChain* const images = &stage.images[slot * kChunk];
    scratch.fit(stage.matrix->rows);
    std::size_t k = 0;
    for (; k < count && !stage.stopFurther[slot].load(std::memory_order_relaxed); ++k)
      if (!images[k].empty()) reduceAtPivots(stage, images[k], scratch, published);
    if (k == count) stage.reducedAt[slot].store(published, std::memory_order_relaxed);
    return true;
  }
  return false;
}

// Takes chunk c of stage s, mapped, for the reductions in order, once a worker that reduces
// it further ahead has let it go.
void IntervalSweep::takeChunk(std::size_t s, std::size_t c) {
  Stage& stage = m_stages[s];
  const std::size_t slot = c % kChunksAhead;
  for (std::size_t free = 2 * (c + 1); !stage.holder[slot].compare_exchange_weak(free, 0, std::memory_order_acquire);
       free = 2 * (c + 1)) {
    stage.stopFurther[slot].store(true, std::memory_order_relaxed);
    std::this_thread::yield();
  }
  stage.stopFurther[slot].store(false, std::memory_order_relaxed);
}

// Reduces the chunks of stage s mapped so far, in order, unless another worker does.
bool IntervalSweep::reduceMappedChunks(std::size_t s) {
  Stage& stage = m_stages[s];
  if (stage.finished.load(std::memory_order_acquire) || stage.reducing.load(std::memory_order_relaxed) ||
      stage.reducing.exchange(true, std::memory_order_acquire))
    return false;
  bool reduced = false;
  std::size_t c = stage.reducedChunks.load(std::memory_order_relaxed);
  while (c < stage.chunks && stage.mappedChunk[c % kChunksAhead].load(std::memory_order_acquire) == c + 1) {
    const std::size_t last = std::min(stage.inputs, (c + 1) * kChunk);
    takeChunk(s, c);
    reduce(s, c * kChunk, last, &stage.images[(c % kChunksAhead) * kChunk]);
    releaseInputs(s, last);
    stage.reducedChunks.store(++c, std::memory_order_release);
    reduced = true;
  }
  // The last stage before it must have finished for all inputs to be there.
  if (c == stage.chunks && (s == 0 || m_stages[s - 1].finished.load(std::memory_order_acquire))) {
    finishStage(s);
    reduced = true;
  }
  stage.reducing.store(false, std::memory_order_release);
  return reduced;
}

void IntervalSweep::runSideBySide() {
  for (std::size_t s = 0; s < m_stages.size(); ++s) {
    startStage(s);
    Stage& stage = m_stages[s];
    // Chunk c goes to slot c % kChunksAhead: a stage of fewer chunks uses only its own.
    const std::size_t slots = std::min(stage.chunks, kChunksAhead);
    stage.images.resize(kChunk * slots);
    stage.mappedChunk = std::vector<std::atomic<std::size_t>>(slots);
    stage.holder = std::vector<std::atomic<std::size_t>>(slots);
    stage.stopFurther = std::vector<std::atomic<bool>>(slots);
    stage.reducedAt = std::vector<std::atomic<std::size_t>>(slots);
  }
  std::atomic<bool> failed{false};
  std::vector<ReductionScratch> scratches(kWorkers);  // each worker's, for the images it maps
  parallelFor(kWorkers, [&](std::size_t worker) {
    ReductionScratch& scratch = scratches[worker];
    std::size_t idle = 0;  // polls since the last work
    try {
      while (!m_stages.back().finished.load(std::memory_order_acquire) && !failed.load(std::memory_order_relaxed)) {
        bool worked = false;
        for (std::size_t s = 0; s < m_stages.size(); ++s) worked = reduceMappedChunks(s) || worked;
        // The chunks that reductions wait for first.
        for (std::size_t s = 0; s < m_stages.size() && !worked; ++s) worked = mapNextChunk(s, 2, scratch);
        for (std::size_t s = 0; s < m_stages.size() && !worked; ++s) worked = mapNextChunk(s, kChunksAhead, scratch);
        for (std::size_t s = 0; s < m_stages.size() && !worked; ++s) worked = reduceFurtherAhead(s, scratch);
        // Without work, a worker leaves the processors to those that reduce.
        idle = worked ? 0 : idle + 1;
        if (idle > 0 && idle <= kIdleYields) std::this_thread::yield();
        if (idle > kIdleYields) std::this_thread::sleep_for(idleSleep(idle - kIdleYields));
      }
    } catch (...) {
      failed = true;  // the other workers stop, and the loop rethrows this
      throw;
    }
  });
}

void IntervalSweep::run() {
  const std::size_t n = m_stages.size() + 1;
  if (!m_stages.empty()) {
    if (m_sideBySide)
      runSideBySide();
    else
      runSerially();
  }
  for (std::size_t s = 0; s < m_stages.size(); ++s)
    for (std::size_t birth = 0; birth < n; ++birth) {
      m_dual[birth][s] += m_stages[s].ends[birth];
      m_intervals += static_cast<std::size_t>(m_stages[s].ends[birth]);
    }
  // Every class still alive ends at the top dual level.
  const std::size_t top = n - 1;
  const std::size_t alive = top == 0 ? m_units[0].size() : m_stages[top - 1].survivors.size() + m_units[top].size();
  for (std::size_t i = 0; i < alive; ++i) ++m_dual[static_cast<std::size_t>(inputBirth(top, i))][top];
  m_intervals += alive;
}

}  // namespace

bool sweepRunsSideBySide(const std::vector<int>& generators) {
  // Stage s takes the generators of level n-1-s, for every level above the lowest.
  std::size_t inputs = 0;
  for (std::size_t level = 1; level < generators.size(); ++level) inputs += static_cast<std::size_t>(generators[level]);
  return !loopsRunSerially() && inputs >= kSideBySideInputs;
}

std::size_t addIntervals(const std::vector<PackedColumns>& duals, const std::vector<int>& generators,
                         std::vector<std::vector<int>>& counts, bool sideBySide) {
  const int n = static_cast<int>(generators.size());
  Counts dual(counts.size(), std::vector<int>(counts.size(), 0));
  const bool stagesSideBySide = sideBySide && sweepRunsSideBySide(generators);
  IntervalSweep sweep(duals, generators, dual, stagesSideBySide);
  sweep.run();
  // Dual level d is level n-1-d.
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      counts[static_cast<std::size_t>(n - 1 - j)][static_cast<std::size_t>(n - 1 - i)] +=
          dual[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return sweep.intervals();
}
