#include "persistence/level_persistence.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>

#include "run/parallel.h"
#include "run/run_support.h"

namespace {

SparseMatrix identityOfSize(int n) {
  SparseMatrix identity(n, n);
  identity.setIdentity();
  return identity;
}

int countSet(const std::vector<bool>& bits) {
  int count = 0;
  for (bool bit : bits) count += bit ? 1 : 0;
  return count;
}

// Largest column number present in any row, 0 when none.
int largestColumn(const SparseMatrix& matrix) {
  int largest = 0;
  for (int i = 0; i < matrix.rows(); ++i)
    if (!matrix[i].empty()) largest = std::max(largest, std::prev(matrix[i].end())->first);
  return largest;
}

// The entry of a row in column c, where the row has no entry left of c.
PersistenceScalar leadingEntryAt(const IndexChain& row, int c) {
  return !row.empty() && row.begin()->first == c ? row.begin()->second : PersistenceScalar(0);
}

// Brings m to row echelon form by integer Euclid steps on each pivot column (mod 2 in Z2
// builds), applying to t the inverse-transpose of every row operation.
// Rows below the pivot counter never hold entries left of the current column, so the
// entry of such a row in that column is its first entry: the scans read first entries only.
void triangularize(SparseMatrix& m, SparseMatrix& t) {
  using quorl::vectalg::absoluteValue;
  const int rows = m.rows();
  IndexChain scratch;
  int p = 0;
  while (p < rows) {
    int c = 0;
    for (int r = p + 1; r <= rows; ++r)
      if (!m[r - 1].empty() && (c == 0 || m[r - 1].begin()->first < c)) c = m[r - 1].begin()->first;
    if (c == 0) return;  // no non-zero entry below the pivot counter
    ++p;
    for (;;) {
      bool nonZeroBelow = false;
      for (int r = p + 1; r <= rows && !nonZeroBelow; ++r)
        nonZeroBelow = leadingEntryAt(m[r - 1], c) != PersistenceScalar(0);
      if (!nonZeroBelow) break;
      int q = 0;
      PersistenceScalar smallest(0);
      for (int r = p; r <= rows; ++r) {
        const PersistenceScalar v = absoluteValue(leadingEntryAt(m[r - 1], c));
        if (v != PersistenceScalar(0) && (q == 0 || v < smallest)) {
          q = r;
          smallest = v;
        }
      }
      if (q != p) {
        std::swap(m[p - 1], m[q - 1]);
        std::swap(t[p - 1], t[q - 1]);
      }
      const PersistenceScalar pivot = leadingEntryAt(m[p - 1], c);
      for (int r = p + 1; r <= rows; ++r) {
        const PersistenceScalar f = leadingEntryAt(m[r - 1], c) / pivot;  // truncates toward 0
        if (f == PersistenceScalar(0)) continue;
        addMultipleOf(m[r - 1], -f, m[p - 1], scratch);
        addMultipleOf(t[p - 1], f, t[r - 1], scratch);
      }
    }
  }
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

void LevelPersistence::prepareLevels(std::vector<LevelColumns>& columns) {
  const int n = m_numberOfLevels;
  m_levelColumns.reserve(n);
  for (int k = 0; k + 1 < n; ++k) m_levelColumns.push_back(std::move(columns[k]));
  m_levelColumns.emplace_back(m_lastLevelGenerators);
  for (int k = 0; k < n; ++k) {
    const int g = generatorCount(k);
    m_born.emplace_back(g, true);
    m_alive.emplace_back(g, true);
    m_branching.emplace_back(g, false);
  }
  m_paths.assign(n, {});
  m_intervalCounts.assign(n + 1, std::vector<int>(n + 1, 0));
  // A generator of level k > 0 is born when nothing of level k-1 maps to it. The matrices
  // never change, so this is computed once rather than at every refresh.
  for (int k = 1; k < n; ++k)
    for (const IndexChain& column : m_levelColumns[k - 1])
      for (const auto& entry : column) m_born[k][entry.first] = false;
}

// Propagates the branching marks set since the last refresh to all their later images.
// Every earlier mark already has its images marked, so the walk stops at marked ones;
// the result is the same as a full pass over the levels from startLevel-1 upwards.
void LevelPersistence::refreshBranching() {
  std::vector<std::pair<int, int>>& stack = m_newBranching;
  while (!stack.empty()) {
    const auto [level, generator] = stack.back();
    stack.pop_back();
    for (const auto& entry : m_levelColumns[level][generator]) {
      if (m_branching[level + 1][entry.first]) continue;
      m_branching[level + 1][entry.first] = true;
      stack.emplace_back(level + 1, entry.first);
    }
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
        for (const auto& entry : m_levelColumns[j][g]) {
          if (!m_alive[j + 1][entry.first]) continue;
          if (image >= 0) {
            m_branching[j][g] = true;
            m_newBranching.emplace_back(j, g);
            dropped = true;
            break;
          }
          image = entry.first;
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

CRef<std::vector<SparseMatrix>> LevelPersistence::simplifyGenerators() {
  const int n = m_numberOfLevels;
  std::vector<int> alive(n);
  for (int k = 0; k < n; ++k) {
    const int c = countSet(m_alive[k]);
    alive[k] = c;
    if (c > 0)
      fcout << "On level " << k << " there are " << c << " generators left after simplification\n";
    else
      fcout << "!!! On level " << k << " there are no generators left after simplification\n";
  }
  CRef<std::vector<SparseMatrix>> restricted(new std::vector<SparseMatrix>());
  restricted().reserve(n - 1);
  // number[g] = 1-based number of live generator g of the upper level, 0 when not alive.
  std::vector<int> number;
  for (int k = 0; k + 1 < n; ++k) {
    const int upper = k + 1;
    number.assign(m_alive[upper].size(), 0);
    int counter = 0;
    for (std::size_t h = 0; h < number.size(); ++h)
      if (m_alive[upper][h]) number[h] = ++counter;
    restricted().emplace_back(alive[k], alive[upper]);
    SparseMatrix& matrix = restricted().back();
    int column = 0;
    const LevelColumns& chains = m_levelColumns[k];
    for (std::size_t g = 0; g < chains.size(); ++g) {
      if (!m_alive[k][g]) continue;
      ++column;
      for (const auto& entry : chains[g]) {
        const int row = number[entry.first];
        if (row > 0) matrix[row - 1].append(column, entry.second);  // columns rise with g
      }
    }
  }
  return restricted;
}

void LevelPersistence::findRemainingIntervals() {
  Stopwatch watch;
  watch.reset();
  const int n = m_numberOfLevels;
  CRef<std::vector<SparseMatrix>> restricted = simplifyGenerators();
  std::vector<SparseMatrix>& r = restricted();

  SparseMatrix t(0, 0);
  for (int l = 0; l + 1 < n; ++l) {
    SparseMatrix& m = r[l];
    if (l == 0 && !m.isZeroSized()) t = identityOfSize(m.columns());
    fcout << "  Triangularization for level=" << l << " with " << m.rows() << " rows and "
          << m.columns() << " columns\n";
    if (m.isZeroSized()) {
      if (l < n - 2) t = identityOfSize(r[l + 1].columns());
      continue;
    }
    m.multiplyOnRightBy(t.transposed());
    t = identityOfSize(m.rows());
    triangularize(m, t);
  }

  // Persistent Betti numbers: p[i][j] = rank of the composed map from level i to level j.
  // Each step multiplies by a fixed triangularized matrix; its transpose is made once.
  std::vector<SparseMatrix> transposes;
  transposes.reserve(r.size());
  for (const SparseMatrix& m : r) transposes.push_back(m.transposed());
  // Each start level is computed alone. The lines come out afterwards as one start after
  // the other writes them: up to and with the first start that failed, whose failure is then
  // raised.
  std::vector<std::vector<int>> p(n + 1, std::vector<int>(n + 1, 0));
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n + 1));
  parallelFor(static_cast<std::size_t>(n + 1), [&](std::size_t start) {
    try {
      const int i = static_cast<int>(start);
      const int rank = i < n ? countSet(m_alive[i]) : 0;
      SparseMatrix k = identityOfSize(rank);
      for (int j = i; j < n; ++j) {
        p[i][j] = k.isZeroSized() ? 0 : largestColumn(k);
        if (k.isZeroSized()) continue;
        if (j + 1 < n && !r[j].isZeroSized())
          k.multiplyOnRightBy(transposes[j]);
        else
          k.makeZero();
      }
    } catch (...) {
      failures[start] = std::current_exception();
    }
  });
  for (int i = 0; i <= n; ++i) {
    consoleOnly() << "  Computing persistent Betti numbers from level=" << i << std::endl;
    if (failures[static_cast<std::size_t>(i)]) std::rethrow_exception(failures[static_cast<std::size_t>(i)]);
  }

  auto at = [&p, n](int i, int j) {
    return i < 0 || j < 0 || i > n || j > n ? 0 : p[i][j];
  };
  bool added = false;
  for (int i = 0; i <= n; ++i)
    for (int j = i; j <= n; ++j) {
      const int v = at(i, j) - at(i - 1, j) - at(i, j + 1) + at(i - 1, j + 1);
      if (v == 0) continue;
      m_intervalCounts[i][j] += v;
      added = true;
    }
  if (added) consoleOnly() << "Persistence intervals of the remaining filter computed in " << watch << "\n\n";
}
