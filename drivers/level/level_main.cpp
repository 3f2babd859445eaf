// The level programs: persistence of one level file.

#include <set>
#include <string>

#include "drivers/common/level_range.h"
#include "drivers/common/run_log.h"
#include "drivers/common/run_task.h"
#include "drivers/common/sub_box.h"
#include "drivers/common/task_options.h"
#include "persistence/level_file_input.h"
#include "persistence/level_filtration.h"
#include "persistence/result_files.h"
#include "run/run_support.h"

namespace {

// The distinct arguments without '=': each names the input file.
std::set<std::string> bareArguments(int argc, const char* const argv[]) {
  std::set<std::string> bare;
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // The set drops duplicates, so the same name given twice still counts as one file.
    if (word.find('=') == std::string::npos) bare.insert(word);
  }
  return bare;
}

// Reads the file (once) with the engine of its dimension and runs the task; throws on failure.
void runLevelTask(LevelFiltration<2>& engine2, LevelFiltration<3>& engine3,
                  const std::string& inFile, TaskOptions options) {
  // Checks the process-wide sub-box, so applySubBox() must have run before this call.
  requireValidSubBox();
  requireLevelOptionsInRange(options);
  int dimension = 0;
  int lowestLevel = 0;
  int fileTopLevel = 0;
  if (taskUsesEmbDim(options.task)) dimension = options.embDim;
  if (taskReadsLevelFiles(options.task)) {
    LevelFileInput input(inFile);
    // For a task that also uses embDim, the file's dimension replaces the option's.
    dimension = input.dimension();
    if (dimension == 2) {
      lowestLevel = engine2.readLevelFile(input);
      fileTopLevel = engine2.m_topLevel;
    } else if (dimension == 3) {
      lowestLevel = engine3.readLevelFile(input);
      fileTopLevel = engine3.m_topLevel;
    } else {
      throw "This executable is compiled for dimensions 2 or 3";
    }
  }
  // 0 is the default of embDim and so means that it was not given.
  if (taskUsesEmbDim(options.task) && options.embDim == 0)
    throw "Use option embDim=number to provide the embedding dimension!";
  // A topLevel of 0 stands for the file's top level; it stays 0 when no file was read.
  if (options.topLevel == 0) options.topLevel = fileTopLevel;
  // Levels below the file's lowest are skipped: with the default botLevel=1 and a file starting at
  // level 3, the run starts at 3.
  if (lowestLevel > options.botLevel) options.botLevel = lowestLevel;
  if (dimension == 2)
    runTask(engine2, options.task, options.botLevel, options.topLevel, options);
  else if (dimension == 3)
    runTask(engine3, options.task, options.botLevel, options.topLevel, options);
  else
    throw "This executable supports only embedding dimensions 2 and 3!";
}

}  // namespace

int main(int argc, char* argv[]) {
  installHandlers();
  ArgMap args;
  argsToMap(argc, argv, args);
  std::string inFile;
  readOption(args, "inFile", inFile);
  const TaskOptions options = readTaskOptions(args);
  applySubBox(options);

  const std::set<std::string> bare = bareArguments(argc, argv);
  // A single bare argument wins over inFile=; several leave inFile alone and are refused below,
  // once the log is open.
  if (bare.size() == 1) inFile = *bare.begin();
  std::string prefix;
  if (!options.name.empty()) prefix << options.name << ".";
  // With name=run and the file a.txt the prefix is "run.a.txt." and the log "run.a.txt.out.txt".
  prefix << inFile << ".";

  const std::string logName = prefix + "out.txt";
  // Returns before openLog(), so there is no log to close on this path.
  if (refusedAsTheLog(inFile, logName)) return 1;
  protectInputFiles(inFile);
  openLog(logName);
  writeBanner(VORREL_PROGRAM_NAME, VORREL_PROGRAM_VERSION);
  int status = 0;
  if (argc <= 1 || (bare.empty() && inFile.empty())) {
    fcout << "Basic usage: " << VORREL_PROGRAM_NAME << " filename\n";
  } else if (bare.size() > 1) {
    fcout << "Only one file can be processed\n";
    status = 1;
  } else {
    // The dimension is known only inside runLevelTask(), so both engines are built and at most one
    // is used.
    LevelFiltration<2> engine2(prefix);
    LevelFiltration<3> engine3(prefix);
    Stopwatch total;
    try {
      runLevelTask(engine2, engine3, inFile, options);
    } catch (...) {
      reportCaughtFailure();
      status = 1;
    }
    writeEndLines(total);
  }
  // Usage, refusal, success and caught failure all meet here, so the opened log is closed in each
  // case.
  closeLog(logName);
  return status;
}
