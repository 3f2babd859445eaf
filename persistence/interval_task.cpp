// The interval task: persistence intervals, tables and paths of every grade.

#include <fstream>
#include <iostream>
#include <string>

#include "persistence/interval_files.h"
#include "persistence/level_filtration.h"
#include "persistence/level_persistence.h"
#include "persistence/result_files.h"
#include "run/message_builder.h"
#include "run/tee_stream.h"

// Works from the matrices held in m_inclusionMatrices, reading them back first when there are
// none. Each grade gets its own LevelPersistence, two files of its own and one block in the shared
// table file, in grade order.
template <int dim>
void LevelFiltration<dim>::computeIntervals(int bot, int top, bool simplify) {
  if (m_inclusionMatrices.empty()) {
    std::cout << "Reading" << std::endl;
    // Reading back needs an explicit top level; with matrices already in memory, top is not looked
    // at.
    if (top == 0) throw "Use topLevel to provide top level!";
    const int steps = readInclusionMatrices(bot, top);
    std::cout << "Read " << steps << " matrix levels" << std::endl;
  }
  const MatrixStore& store = m_inclusionMatrices();
  const std::string tableName = resultFileName("intervalTable.txt");
  std::ofstream table = openForWriting(tableName);

  for (int grade = 0; grade < dim; ++grade) {
    std::cout << " -- Grade " << grade << " --- " << std::endl;
    // A run of one level has no matrices; its generators are its Betti number.
    const int singleLevelGenerators =
        m_bettiNumbers.empty() ? 0 : m_bettiNumbers[0][static_cast<std::size_t>(grade)];
    // bot only shifts the printed level numbers here, so it must be the bottom level of the run
    // that produced the matrices.
    LevelPersistence persistence(store[static_cast<std::size_t>(grade)], bot, singleLevelGenerators);
    if (simplify) {
      fcout << " === Simplifying ===\n";
      // Only this stage records paths. Without it the paths files hold just their header lines.
      persistence.simplifyByPaths();
    } else {
      fcout << " === Simplifying skipped ===\n";
    }
    fcout << " Finding the remaining persistence intervals\n";
    // Runs in both cases and after any simplification, because it ranks the maps between
    // generators still alive and adds the result to the counts the paths have left.
    persistence.findRemainingIntervals();

    const int levels = persistence.m_numberOfLevels;
    std::string intervalsName = resultFileName("intervals.grade");
    intervalsName << grade << ".txt";
    writeWholeFile(intervalsName, intervalsText(persistence.m_intervalCounts, levels, persistence.m_bottomLevel));
    std::string pathsName = resultFileName("intervalPaths.grade");
    pathsName << grade << ".txt";
    writeWholeFile(pathsName, intervalPathsText(persistence.m_paths, levels, persistence.m_bottomLevel));
    table << intervalTableText(persistence.m_intervalCounts, levels);
  }
  closeWritten(table, tableName);
}

// The template body is visible only in this source file, so both supported dimensions are
// instantiated here for callers elsewhere.
template void LevelFiltration<2>::computeIntervals(int, int, bool);
template void LevelFiltration<3>::computeIntervals(int, int, bool);
