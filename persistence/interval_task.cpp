// The interval task: persistence intervals, tables and paths of every grade.

#include <fstream>
#include <iostream>
#include <string>

#include "persistence/guarded_arithmetic.h"
#include "persistence/interval_files.h"
#include "persistence/level_filtration.h"
#include "persistence/level_persistence.h"
#include "persistence/result_files.h"
#include "run/message_builder.h"
#include "run/tee_stream.h"

namespace {

// The stages of one grade. An integer overflow fails naming the grade and, for matrices
// read back, their file (`matricesName`, empty for computed ones).
LevelPersistence searchIntervals(const std::vector<InclusionMatrix>& matrices, int bot, int singleLevelGenerators,
                                 bool simplify, int grade, const std::string& matricesName) {
  try {
    LevelPersistence persistence(matrices, bot, singleLevelGenerators);
    if (simplify) {
      fcout << " === Simplifying ===\n";
      persistence.simplifyByPaths();
    } else {
      fcout << " === Simplifying skipped ===\n";
    }
    fcout << " Finding the remaining persistence intervals\n";
    persistence.findRemainingIntervals();
    return persistence;
  } catch (const PersistenceOverflow&) {
    std::string message;
    if (!matricesName.empty()) message << "File " << matricesName << " holds matrices whose interval search";
    else message << "The interval search";
    message << " of grade " << grade << " exceeds the integer range " << -largestEntry << " to " << largestEntry;
    throw message;
  }
}

}  // namespace

template <int dim>
void LevelFiltration<dim>::computeIntervals(int bot, int top, bool simplify) {
  std::string readMatricesName;  // empty when the matrices were computed by this run
  if (m_inclusionMatrices.empty()) {
    std::cout << "Reading" << std::endl;
    if (top == 0) throw "Use topLevel to provide top level!";
    const int steps = readInclusionMatrices(bot, top);
    std::cout << "Read " << steps << " matrix levels" << std::endl;
    readMatricesName = resultFileName("imatrices.txt");
  }
  const MatrixStore& store = m_inclusionMatrices();
  const std::string tableName = resultFileName("intervalTable.txt");
  std::ofstream table = openForWriting(tableName);

  for (int grade = 0; grade < dim; ++grade) {
    std::cout << " -- Grade " << grade << " --- " << std::endl;
    // A run of one level has no matrices; its generators are its Betti number.
    const int singleLevelGenerators =
        m_bettiNumbers.empty() ? 0 : m_bettiNumbers[0][static_cast<std::size_t>(grade)];
    const LevelPersistence persistence = searchIntervals(store[static_cast<std::size_t>(grade)], bot,
                                                         singleLevelGenerators, simplify, grade, readMatricesName);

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

template void LevelFiltration<2>::computeIntervals(int, int, bool);
template void LevelFiltration<3>::computeIntervals(int, int, bool);
