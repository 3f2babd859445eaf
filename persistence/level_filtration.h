#ifndef VORREL_PERSISTENCE_LEVEL_FILTRATION_H
#define VORREL_PERSISTENCE_LEVEL_FILTRATION_H

// The persistence engine of one level image in dimension dim (2 or 3): reads the level
// file, builds sublevel sets and runs the tasks inclusions, intervals, matching and
// complexity, each writing its result files under the output prefix.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cubical/cub_bitset.h"
#include "homology/cell_set_homology.h"
#include "homology/cref.h"
#include "persistence/sub_box.h"

class LevelFileInput;
template <int dim>
class InclusionSteps;

template <int dim>
class LevelFiltration {
 public:
  using Set = CubBitSet<dim>;
  using Homology = CubCellSetHomology<dim>;
  // [grade][level step]: entry s of grade k maps level bot+s into level bot+s+1.
  // The matrices of each grade, step by step, packed: noisy levels make large ones.
  using MatrixStore = std::vector<std::vector<PackedInclusionMatrix>>;

  // Highest level a file may hold, and the top level a file can reach (1000 and a 0).
  static constexpr int maxLevel = 1000;
  static constexpr int maxTopLevel = maxLevel + 1;

  explicit LevelFiltration(const std::string& prefix);
  LevelFiltration(const LevelFiltration&) = delete;
  LevelFiltration& operator=(const LevelFiltration&) = delete;

  // Reads the level file; returns its lowest positive level (the top level when every
  // level is 0). Throws the file's dimension as a plain int when it is not dim, before
  // anything is written.
  int readLevelFile(const std::string& fileName);
  // The same on a file whose dimension was read already (persistence/level_file_input.h).
  int readLevelFile(LevelFileInput& input);

  // The collared set of the cells of level <= level inside the sub-box; throws the
  // string "Empty set found on level <level>" when it has no cube.
  CRef<Set> sublevelSet(int level);
  // True when a set of sublevelSet (unshaved) holds every cell of the sub-box: its
  // homology is that of a point, shaved or not.
  bool fillsSubBox(const Set& set) const;

  // Rebuilds the store from "imatrices.txt" (sizes of empty matrices from "betti.txt");
  // returns the number of level steps read. The levels bot..top (top 0: as many as
  // "betti.txt" holds) must be those of the stored run: a range of another length, a
  // matrices file with fewer or more steps, or a damaged matrix throws a std::string
  // naming the file.
  int readInclusionMatrices(int bot, int top);

  // Homology of every level bot..top, the inclusion matrices between consecutive levels,
  // "betti.txt" and (storeMatrices) "imatrices.txt".
  void computeInclusions(int bot, int top, bool shave, bool storeMatrices);

  // Per grade, the persistence intervals, the interval table and the paths files. The
  // inclusion matrices held are released as each grade's search has taken them.
  void computeIntervals(int bot, int top, bool simplify);

  // Matrices of the left and right final homology in the homology of m_registeredSet,
  // written to "matchingMatrices.txt".
  void computeMatching(CRef<Homology> otherFinalHomology);

  // Per level step and grade, zero, single-entry and all columns of the inclusion
  // matrices, written to "complexity.txt".
  void computeComplexity(int bot, int top);

  std::string m_prefix;
  std::unique_ptr<std::int16_t[]> m_levels;  // x + nx * (y + ny * z)
  int m_sizes[3] = {0, 0, 0};
  // Row r: Betti numbers of level bot + r of the last inclusion run (or read back).
  std::vector<std::vector<int>> m_bettiNumbers;
  CRef<MatrixStore> m_inclusionMatrices;
  CRef<Homology> m_finalHomology;  // level m_topLevel - 1, shaved when shaving is on
  int m_topLevel = 0;
  CRef<Set> m_registeredSet;       // level m_topLevel - 1, unshaved
  // Threads of the inclusion task: 1 computes level after level on the calling thread.
  int m_threads = 1;

 private:
  friend class InclusionSteps<dim>;
  std::string resultFileName(const char* suffix) const { return m_prefix + suffix; }
  void registerSet(const Set& set);
  void ensureBettiRows(int rows);
};

#endif
