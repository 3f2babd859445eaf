#include "persistence/level_persistence.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "persistence/composed_ranks.h"
#include "persistence/interval_sweep.h"
#include "run/platform.h"
#include "run/run_support.h"

namespace {

int countSet(const std::vector<bool>& bits) {
  int count = 0;
  for (bool bit : bits) count += bit ? 1 : 0;
  return count;
}

}  // namespace

void LevelPersistence::announceLevels() const {
  fcout << "Number of levels is " << m_numberOfLevels << std::endl;
}

void LevelPersistence::checkInnerSizes(int level, int previousRows, int columns) {
  if (previousRows != 0 && columns != 0 && previousRows != columns) {
    std::string text;
    text << "Inconsistent matrix dimensions for level " << level << "\n";
    throw text;
  }
}

// The rows that hold an entry, read in parallel blocks of columns. An integer entry of the
// lowest int, which the persistence arithmetic leaves out, throws PersistenceOverflow.
LevelPersistence::BitVector LevelPersistence::rowsHeld(const LevelMatrix& matrix) {
  constexpr std::size_t blockColumns = 1 << 12;
  const auto columns = static_cast<std::size_t>(matrix.numberOfColumns());
  const auto rows = static_cast<std::size_t>(matrix.numberOfRows());
  std::unique_ptr<std::atomic<bool>[]> held(new std::atomic<bool>[rows]);
  for (std::size_t r = 0; r < rows; ++r) held[r].store(false, std::memory_order_relaxed);
  parallelFor((columns + blockColumns - 1) / blockColumns, [&](std::size_t b) {
    for (std::size_t c = b * blockColumns; c < std::min(columns, (b + 1) * blockColumns); ++c)
      for (const auto& entry : matrix.column(c)) {
        guardedEntry(entry.value);
        // Most rows are held by many columns: each is written once, not once per entry
        // (writes from every thread to the same rows would contend).
        std::atomic<bool>& row = held[static_cast<std::size_t>(entry.row)];
        if (!row.load(std::memory_order_relaxed)) row.store(true, std::memory_order_relaxed);
      }
  });
  BitVector bits(rows);
  for (std::size_t r = 0; r < rows; ++r) bits[r] = held[r].load(std::memory_order_relaxed);
  return bits;
}

// A generator of level k > 0 is born when nothing of level k-1 maps to it. The matrices
// never change, so this is found once (with their entries) rather than at every refresh.
void LevelPersistence::prepareLevels(std::vector<LevelMatrix>& matrices, const std::vector<BitVector>& imaged) {
  const int n = m_numberOfLevels;
  m_levelColumns = std::move(matrices);
  for (int k = 0; k < n; ++k) {
    const int g = generatorCount(k);
    m_born.emplace_back(g, true);
    m_alive.emplace_back(g, true);
    m_branching.emplace_back(g, false);
  }
  for (std::size_t k = 1; k < static_cast<std::size_t>(n); ++k)
    for (std::size_t r = 0; r < imaged[k - 1].size(); ++r)
      if (imaged[k - 1][r]) m_born[k][r] = false;
  m_paths.assign(n, {});
  m_intervalCounts.assign(n + 1, std::vector<int>(n + 1, 0));
}

// Propagates the branching marks set since the last refresh to all their later images.
// Every earlier mark already has its images marked, so the walk stops at marked ones;
// the result is the same as a full pass over the levels from startLevel-1 upwards. The
// marks only rise, so they are spread level after level, each level's new marks in
// generator order: the same marks as in any order. The columns of a level's marks are
// read in parallel blocks, a window of blocks at a time, each block listing once the rows
// that no window before it marked; the lists are then taken in block order, so the marks
// come in the order of one pass. The columns of a noisy level's marks share most of their
// rows (a level of 3-D noise 96^3 listed 28.7 million rows for its 45,912): listed as read,
// the rows took more memory than the level's matrices.
void LevelPersistence::refreshBranching() {
  if (m_newBranching.empty()) return;
  const int n = m_numberOfLevels;
  std::vector<std::vector<int>> marked(static_cast<std::size_t>(n));
  int lowest = n;
  for (const auto& [level, generator] : m_newBranching) {
    marked[static_cast<std::size_t>(level)].push_back(generator);
    lowest = std::min(lowest, level);
  }
  m_newBranching.clear();
  constexpr std::size_t blockGenerators = 256;
  constexpr std::size_t windowBlocks = 64;
  std::vector<std::vector<int>> unmarked;
  for (int level = lowest; level + 1 < n; ++level) {
    std::vector<int>& generators = marked[static_cast<std::size_t>(level)];
    std::sort(generators.begin(), generators.end());
    std::vector<bool>& above = m_branching[static_cast<std::size_t>(level) + 1];
    std::vector<int>& next = marked[static_cast<std::size_t>(level) + 1];
    const LevelMatrix& matrix = m_levelColumns[static_cast<std::size_t>(level)];
    const std::size_t blocks = (generators.size() + blockGenerators - 1) / blockGenerators;
    for (std::size_t first = 0; first < blocks; first += windowBlocks) {
      unmarked.resize(std::min(windowBlocks, blocks - first));
      parallelFor(unmarked.size(), [&](std::size_t b) {
        static thread_local std::vector<char> listed;
        if (listed.size() < above.size()) listed.resize(above.size(), 0);
        std::vector<int>& rows = unmarked[b];
        rows.clear();
        // listed[row] is 0 again after every block, also one that fails: a row is flagged
        // only once it is on the block's list, which clears the flags.
        struct Unflag {
          const std::vector<int>& rows;
          ~Unflag() {
            for (const int row : rows) listed[static_cast<std::size_t>(row)] = 0;
          }
        } unflag{rows};
        const std::size_t begin = (first + b) * blockGenerators;
        for (std::size_t i = begin; i < std::min(generators.size(), begin + blockGenerators); ++i)
          for (const auto& entry : matrix.column(static_cast<std::size_t>(generators[i]))) {
            const auto row = static_cast<std::size_t>(entry.row);
            if (above[row] || listed[row]) continue;
            rows.push_back(entry.row);
            listed[row] = 1;
          }
      });
      for (const std::vector<int>& block : unmarked)
        for (const int row : block) {
          if (above[static_cast<std::size_t>(row)]) continue;
          above[static_cast<std::size_t>(row)] = true;
          next.push_back(row);
        }
    }
    std::vector<int>().swap(generators);
  }
}

bool LevelPersistence::extractIntervalPaths(int startLevel) {
  const int a = startLevel;
  bool accepted = false;
  Path path;
  for (int i = 0; i < generatorCount(a); ++i) {
    if (!m_born[a][i] || !m_alive[a][i]) continue;
    path.clear();
    int j = a;
    int g = i;
    bool dropped = false;
    for (;;) {
      if (m_branching[j][g]) {
        dropped = true;
        break;
      }
      path.push_back(g);
      int image = -1;
      if (j + 1 < m_numberOfLevels) {
        for (const auto& entry : m_levelColumns[j].column(static_cast<std::size_t>(g))) {
          if (!m_alive[j + 1][entry.row]) continue;
          if (image >= 0) {
            m_branching[j][g] = true;
            m_newBranching.emplace_back(j, g);
            dropped = true;
            break;
          }
          image = entry.row;
        }
      }
      if (dropped || image < 0) break;
      g = image;
      ++j;
      if (j >= m_numberOfLevels) throw "cLevel reached m_numberOfLevels";
    }
    if (dropped) continue;
    for (std::size_t t = 0; t < path.size(); ++t)
      m_alive[a + t][path[t]] = false;
    ++m_intervalCounts[a][j];
    m_paths[a].push_back(path);
    accepted = true;
  }
  return accepted;
}

void LevelPersistence::simplifyByPaths() {
  for (int a = 0; a < m_numberOfLevels; ++a) {
    do {
      refreshBranching();
    } while (extractIntervalPaths(a));
  }
}

// The number of live generators of each level, written to the log.
std::vector<int> LevelPersistence::liveGenerators() const {
  const int n = m_numberOfLevels;
  std::vector<int> alive(static_cast<std::size_t>(n), 0);
  for (int k = 0; k < n; ++k) {
    const int c = countSet(m_alive[k]);
    alive[k] = c;
    if (c > 0)
      fcout << "On level " << k << " there are " << c << " generators left after simplification\n";
    else
      fcout << "!!! On level " << k << " there are no generators left after simplification\n";
  }
  return alive;
}

// The transposes of the maps restricted to the live generators, renumbered from 0 in their
// order: dual k maps the live generators of level k+1 to those of level k. Each level's map
// is released once transposed, so that a grade's maps are held about once while its
// closing stage runs.
std::vector<PackedColumns> LevelPersistence::restrictedDuals() {
  const int n = m_numberOfLevels;
  std::vector<PackedColumns> duals(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  Numbering upper = numberingOf(m_alive[0]);
  for (std::size_t k = 0; k < duals.size(); ++k) {
    Numbering lower = std::exchange(upper, numberingOf(m_alive[k + 1]));
    duals[k] = keptTranspose(m_levelColumns[k], lower, upper);
    m_levelColumns[k] = LevelMatrix();
  }
  return duals;
}

// Takes `known` as the intervals when the path stage's are among them and what remains
// covers each level as often as it has live generators; returns whether it did.
bool LevelPersistence::takeKnownIntervals(const std::vector<std::vector<int>>& known, const std::vector<int>& alive) {
  const std::size_t n = alive.size();
  if (known.size() != m_intervalCounts.size()) return false;
  // How many remaining intervals start at level k, less how many ended before it.
  std::vector<long long> change(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (known[i].size() != m_intervalCounts[i].size()) return false;
    for (std::size_t j = i; j < n; ++j) {
      const long long remaining = static_cast<long long>(known[i][j]) - m_intervalCounts[i][j];
      if (remaining < 0) return false;
      change[i] += remaining;
      change[j + 1] -= remaining;
    }
  }
  long long covering = 0;
  for (std::size_t k = 0; k < n; ++k) {
    covering += change[k];
    if (covering != alive[k]) return false;
  }
  m_intervalCounts = known;
  return true;
}

void LevelPersistence::findRemainingIntervals(const std::vector<std::vector<int>>* known) {
  Stopwatch watch;
  watch.reset();
  const int n = m_numberOfLevels;
  const std::vector<int> alive = liveGenerators();
  for (int l = 0; l + 1 < n; ++l)
    fcout << "  Triangularization for level=" << l << " with " << alive[l + 1] << " rows and " << alive[l]
          << " columns\n";
  const auto announce = [](int i) {
    consoleOnly() << "  Computing persistent Betti numbers from level=" << i << std::endl;
  };
  const std::vector<std::vector<int>> pathIntervals = m_intervalCounts;
  const bool took = known && takeKnownIntervals(*known, alive);
  if (took) {
    m_levelColumns.clear();
    for (int i = 0; i <= n; ++i) announce(i);
    if (m_intervalCounts != pathIntervals)
      consoleOnly() << "Persistence intervals of the remaining filter computed in " << watch << "\n\n";
    return;
  }
  const std::vector<PackedColumns> duals = restrictedDuals();
  const std::vector<std::vector<int>>& countsBefore = pathIntervals;
  bool added = false;
  try {
    try {
      added = addIntervals(duals, alive, m_intervalCounts) > 0;
    } catch (const std::bad_alloc&) {
      // Side by side, every level holds the survivors that the next has not reduced yet:
      // one stage after the other holds those of one level at a time.
      if (!sweepRunsSideBySide(alive)) throw;
      m_intervalCounts = countsBefore;
      releaseFreeHeapMemory();
      added = addIntervals(duals, alive, m_intervalCounts, false) > 0;
    }
    for (int i = 0; i <= n; ++i) announce(i);
  } catch (const PersistenceOverflow&) {
    // The sweep's eliminations over Q outgrew 64 bits (integer matrices of 3-D noise can):
    // the composed ranks, by Euclid steps, keep their values small.
    m_intervalCounts = countsBefore;
    added = addIntervalsByComposedRanks(duals, alive, m_intervalCounts, announce);
  }
  if (added) consoleOnly() << "Persistence intervals of the remaining filter computed in " << watch << "\n\n";
}
