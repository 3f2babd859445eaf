// The interval task: persistence intervals, tables and paths of every grade.

#include <cstddef>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "persistence/guarded_arithmetic.h"
#include "persistence/in_order_writes.h"
#include "persistence/interval_files.h"
#include "persistence/level_filtration.h"
#include "persistence/level_persistence.h"
#include "persistence/result_files.h"
#include "run/message_builder.h"
#include "run/platform.h"
#include "run/tee_stream.h"

namespace {

// The stages of one grade. The interval search is the matrices' last reader: they are
// released as they are converted. An integer overflow fails naming the grade and, for matrices
// read back, their file (`matricesName`, empty for computed ones).
LevelPersistence searchIntervals(std::vector<InclusionMatrix>& matrices, int bot, int singleLevelGenerators,
                                 bool simplify, int grade, const std::string& matricesName) {
  try {
    LevelPersistence persistence(std::move(matrices), bot, singleLevelGenerators);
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
  // The heap's free memory, left by the levels, goes back first: a grade's maps take fresh
  // blocks of the size of its matrices while those are still held.
  releaseFreeHeapMemory();
  MatrixStore& store = m_inclusionMatrices();
  const std::string tableName = resultFileName("intervalTable.txt");
  std::ofstream table = openForWriting(tableName);

  // The grades are computed side by side, each with its own log held back. A grade's log
  // and files are written as soon as it and every grade before it are done, in grade
  // order, as a computation of one after the other writes them, up to and with the output
  // of a grade that failed; each grade's output is dropped once written.
  struct Grade {
    LogCapture log;
    std::exception_ptr failure;
    std::string intervals;
    std::string paths;
    std::string table;
  };
  std::vector<std::unique_ptr<Grade>> grades(static_cast<std::size_t>(dim));
  const auto compute = [&](std::size_t g) {
    grades[g] = std::make_unique<Grade>();
    Grade& result = *grades[g];
    CapturingLog capture(result.log);
    try {
      const int grade = static_cast<int>(g);
      consoleOnly() << " -- Grade " << grade << " --- " << std::endl;
      // A run of one level has no matrices; its generators are its Betti number.
      const int singleLevelGenerators = m_bettiNumbers.empty() ? 0 : m_bettiNumbers[0][g];
      const LevelPersistence persistence =
          searchIntervals(store[g], bot, singleLevelGenerators, simplify, grade, readMatricesName);
      const int levels = persistence.m_numberOfLevels;
      result.intervals = intervalsText(persistence.m_intervalCounts, levels, persistence.m_bottomLevel);
      result.paths = intervalPathsText(persistence.m_paths, levels, persistence.m_bottomLevel);
      result.table = intervalTableText(persistence.m_intervalCounts, levels);
    } catch (...) {
      result.failure = std::current_exception();
    }
  };
  const auto write = [&](std::size_t g) {
    const std::unique_ptr<Grade> result = std::move(grades[g]);
    writeCapturedLog(result->log);
    if (result->failure) std::rethrow_exception(result->failure);
    const int grade = static_cast<int>(g);
    std::string intervalsName = resultFileName("intervals.grade");
    intervalsName << grade << ".txt";
    writeWholeFile(intervalsName, result->intervals);
    std::string pathsName = resultFileName("intervalPaths.grade");
    pathsName << grade << ".txt";
    writeWholeFile(pathsName, result->paths);
    table << result->table;
  };
  parallelForWritingInOrder(grades.size(), compute, write);
  closeWritten(table, tableName);
}

template void LevelFiltration<2>::computeIntervals(int, int, bool);
template void LevelFiltration<3>::computeIntervals(int, int, bool);
