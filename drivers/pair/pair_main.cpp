// The two-set programs: persistence of two level files and the matching of their final sets.

#include <iostream>
#include <string>

#include "drivers/common/level_range.h"
#include "drivers/common/run_log.h"
#include "drivers/common/run_task.h"
#include "drivers/common/sub_box.h"
#include "drivers/common/task_options.h"
#include "drivers/pair/final_sets.h"
#include "persistence/level_file_input.h"
#include "persistence/level_filtration.h"
#include "persistence/result_files.h"
#include "run/message_builder.h"
#include "run/platform.h"
#include "run/run_support.h"
#include "run/thread_limit.h"

namespace {

// One input of the run. The levels stay 0 for tasks that read no files; otherwise readBoth() fills
// them.
struct Side {
  std::string file;
  int lowestLevel = 0;
  int fileTopLevel = 0;
};

// Reads a side's opened file with its engine of the file's dimension (2 or 3).
void readSide(LevelFiltration<2>& engine2, LevelFiltration<3>& engine3, LevelFileInput& input, Side& side) {
  if (input.dimension() == 2) {
    side.lowestLevel = engine2.readLevelFile(input);
    side.fileTopLevel = engine2.m_topLevel;
  } else {
    side.lowestLevel = engine3.readLevelFile(input);
    side.fileTopLevel = engine3.m_topLevel;
  }
}

// Reads the left file and then the right one, each opened and read once; returns their
// dimension. Both must have the same one, 2 or 3. One named pipe cannot be both: once the
// left side has read it, opening it again would wait for a writer that never comes.
int readBoth(LevelFiltration<2>& left2, LevelFiltration<2>& right2, LevelFiltration<3>& left3,
             LevelFiltration<3>& right3, Side& leftSide, Side& rightSide) {
  const char* const unsupported = "This executable is compiled for dimensions 2 or 3";
  if (isNamedPipe(leftSide.file) && sameExistingFile(leftSide.file, rightSide.file)) {
    std::string message;
    message << "The files " << leftSide.file << " and " << rightSide.file
            << " are one named pipe, which can be read only once: give the two sides apart";
    throw message;
  }
  int dimension = 0;
  {
    LevelFileInput left(leftSide.file);
    dimension = left.dimension();
    if (dimension != 2 && dimension != 3) throw unsupported;
    readSide(left2, left3, left, leftSide);
  }
  LevelFileInput right(rightSide.file);
  if (right.dimension() != dimension) throw unsupported;
  readSide(right2, right3, right, rightSide);
  return dimension;
}

// The final sets are those of the level below each file's top level: every side needs a
// level below its top from its bottom level up, and levels that reach its top.
void requireFinalSet(const Side& side, int bottom, int topLevel) {
  std::string message;
  if (bottom >= side.fileTopLevel) {
    message << "The files of a two-set run need at least two levels, but " << side.file << " has "
            << (bottom == side.fileTopLevel ? "one" : "none") << " from level " << bottom << " to its top level "
            << side.fileTopLevel;
    throw message;
  }
  if (topLevel != 0 && topLevel < side.fileTopLevel) {
    message << "The levels of a two-set run must reach the top level of each file, but topLevel=" << topLevel
            << " is below the top level " << side.fileTopLevel << " of " << side.file;
    throw message;
  }
}

template <int dim>
void runBoth(LevelFiltration<dim>& left, LevelFiltration<dim>& right, const Side& leftSide,
             const Side& rightSide, const TaskOptions& options) {
  const auto bottom = [&](const Side& side) {
    return side.lowestLevel > options.botLevel ? side.lowestLevel : options.botLevel;
  };
  const auto top = [&](const Side& side) {
    return options.topLevel != 0 ? options.topLevel : side.fileTopLevel;
  };
  if (taskReadsLevelFiles(options.task)) {
    requireFinalSet(leftSide, bottom(leftSide), options.topLevel);
    requireFinalSet(rightSide, bottom(rightSide), options.topLevel);
  }
  runTask(left, options.task, bottom(leftSide), top(leftSide), options);
  // Only the left side's own tasks read its matrices: the right side's levels get their room.
  left.m_inclusionMatrices = CRef<typename LevelFiltration<dim>::MatrixStore>();
  runTask(right, options.task, bottom(rightSide), top(rightSide), options);
  if (!taskReadsLevelFiles(options.task)) return;
  requireCoincidingFinalSets(left.m_registeredSet(), right.m_registeredSet());
  const auto rightFinalHomology = right.m_finalHomology;
  // The matrices of the matching project generators on parallel loops, limited as the tasks.
  const ThreadLimit limit(options.threads, 1);
  limit.run([&] { left.computeMatching(rightFinalHomology); });
}

void runPairTask(LevelFiltration<2>& left2, LevelFiltration<2>& right2, LevelFiltration<3>& left3,
                 LevelFiltration<3>& right3, Side& leftSide, Side& rightSide,
                 const TaskOptions& options) {
  requireValidSubBox();
  requireLevelOptionsInRange(options);
  int dimension = 0;
  if (taskUsesEmbDim(options.task)) {
    if (options.embDim == 0) throw "Use option embDim=number to provide the embedding dimension!";
    dimension = options.embDim;
  }
  if (taskReadsLevelFiles(options.task))
    dimension = readBoth(left2, right2, left3, right3, leftSide, rightSide);
  if (dimension == 2)
    runBoth(left2, right2, leftSide, rightSide, options);
  else if (dimension == 3)
    runBoth(left3, right3, leftSide, rightSide, options);
  else
    throw "This executable supports only embedding dimensions 2 and 3!";
}

// With name "run" and file "a.txt" the prefix is "run.a.txt."; without a name it is "a.txt.".
std::string prefixOf(const std::string& name, const std::string& file) {
  std::string prefix;
  if (!name.empty()) prefix << name << ".";
  return prefix << file << ".";
}

}  // namespace

int main(int argc, char* argv[]) {
  installHandlers();
  ArgMap args;
  argsToMap(argc, argv, args);
  Side leftSide;
  Side rightSide;
  readOption(args, "leftFile", leftSide.file);
  readOption(args, "rightFile", rightSide.file);
  const TaskOptions options = readTaskOptions(args);
  applySubBox(options);
  if (leftSide.file.empty() || rightSide.file.empty()) {
    std::cout << "Caught exception: " << "Left or right file name missing!" << std::endl;
    return 1;
  }
  const std::string leftPrefix = prefixOf(options.name, leftSide.file);
  const std::string rightPrefix = prefixOf(options.name, rightSide.file);

  const std::string logName = "out.txt";
  if (refusedAsTheLog(leftSide.file, logName) || refusedAsTheLog(rightSide.file, logName)) return 1;
  protectInputFiles(leftSide.file, &rightSide.file);
  openLog(logName);
  writeBanner(VORREL_PROGRAM_NAME, VORREL_PROGRAM_VERSION);

  LevelFiltration<2> left2(leftPrefix);
  LevelFiltration<2> right2(rightPrefix);
  LevelFiltration<3> left3(leftPrefix);
  LevelFiltration<3> right3(rightPrefix);
  Stopwatch total;
  int status = 0;
  try {
    runPairTask(left2, right2, left3, right3, leftSide, rightSide, options);
  } catch (...) {
    reportCaughtFailure();
    status = 1;
  }
  writeEndLines(total);
  closeLog(logName);
  return status;
}
