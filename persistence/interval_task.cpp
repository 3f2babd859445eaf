// The interval task: persistence intervals, tables and paths of every grade.

#include <cstddef>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "persistence/guarded_arithmetic.h"
#include "persistence/in_order_writes.h"
#include "persistence/interval_files.h"
#include "persistence/level_filtration.h"
#include "persistence/level_persistence.h"
#include "persistence/result_files.h"
#include "persistence/sub_box.h"
#include "persistence/sublevel_intervals.h"
#include "run/message_builder.h"
#include "run/parallel.h"
#include "run/platform.h"
#include "run/tee_stream.h"

namespace {

using Counts = std::vector<std::vector<int>>;

// Runs a stage of a grade's search; an integer overflow fails naming the grade and, for
// matrices read back, their file (`matricesName`, empty for computed ones).
template <typename Stage>
auto namingOverflow(int grade, const std::string& matricesName, const Stage& stage) {
  try {
    return stage();
  } catch (const PersistenceOverflow&) {
    std::string message;
    if (!matricesName.empty()) message << "File " << matricesName << " holds matrices whose interval search";
    else message << "The interval search";
    message << " of grade " << grade << " exceeds the integer range " << -largestEntry << " to " << largestEntry;
    throw message;
  }
}

// The path stage of a grade. The interval search is the matrices' last reader: they are
// released as they are converted.
LevelPersistence pathStage(std::vector<PackedInclusionMatrix>& matrices, int bot, int singleLevelGenerators, bool simplify) {
  LevelPersistence persistence(std::move(matrices), bot, singleLevelGenerators);
  if (simplify) {
    fcout << " === Simplifying ===\n";
    persistence.simplifyByPaths();
  } else {
    fcout << " === Simplifying skipped ===\n";
  }
  return persistence;
}

// The search of a grade's intervals in the level image, which it runs on when its matrices
// hold at least one entry for every four cubes of the sub-box (noise: hundreds per column),
// where the sweep over them costs more than the image's search, which follows the cells.
// That search gives up (flat regions of many cells, which few levels make) once its
// reduction has made as many terms as the matrices hold and 64 per cube more, or keeps
// reduced columns of more bytes than the matrices and 256 per cube (a kept term takes 16,
// an entry 8); the sweep then runs as it would.
struct ImageSearch {
  LevelImage image;
  int levels;
  ReductionLimits limits;
};

std::optional<ImageSearch> imageSearchOf(const LevelImage& image, int dim, const std::vector<PackedInclusionMatrix>& matrices) {
  std::size_t entries = 0;
  for (const PackedInclusionMatrix& matrix : matrices) entries += matrix.numberOfEntries();
  std::size_t cubes = 1;
  for (int axis = 0; axis < dim; ++axis) cubes *= static_cast<std::size_t>(image.box.hi[axis] - image.box.lo[axis]);
  if (matrices.empty() || entries < cubes / 4) return std::nullopt;
  return ImageSearch{image, static_cast<int>(matrices.size()) + 1, {entries + 64 * cubes, entries / 2 + 16 * cubes}};
}

// The intervals the search finds; nothing when it gives up or runs out of memory.
template <int dim>
std::optional<Counts> searchImage(const ImageSearch& search, int grade, int bot) {
  try {
    return sublevelIntervals<dim>(search.image, grade, bot, search.levels, search.limits);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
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
      // Matrices read back are searched as they are: they need not be those of this image.
      std::optional<ImageSearch> search;
      if (readMatricesName.empty())
        search = imageSearchOf({m_levels.get(), {m_sizes[0], m_sizes[1], m_sizes[2]}, subBoxRange(m_sizes, dim)},
                               dim, store[g]);
      // The image's search writes nothing to the log: it runs beside the path stage, which
      // logs to the grade's capture on whichever thread takes it.
      std::optional<Counts> known;
      std::optional<LevelPersistence> searched;
      parallelFor(2, [&](std::size_t part) {
        if (part == 0) {
          if (search) known = searchImage<dim>(*search, grade, bot);
          return;
        }
        CapturingLog pathLog(result.log);
        searched.emplace(namingOverflow(grade, readMatricesName, [&] {
          return pathStage(store[g], bot, singleLevelGenerators, simplify);
        }));
      });
      LevelPersistence& persistence = *searched;
      namingOverflow(grade, readMatricesName, [&] {
        fcout << " Finding the remaining persistence intervals\n";
        persistence.findRemainingIntervals(known ? &*known : nullptr);
        return 0;
      });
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
    // Out now: a run stopped by a signal in a later grade keeps this grade's lines.
    table << result->table << std::flush;
  };
  parallelForWritingInOrder(grades.size(), compute, write);
  closeWritten(table, tableName);
}

// The template body is visible only in this source file, so both supported dimensions are
// instantiated here for callers elsewhere.
template void LevelFiltration<2>::computeIntervals(int, int, bool);
template void LevelFiltration<3>::computeIntervals(int, int, bool);
