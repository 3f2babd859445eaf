/*
 * Turns the argument map into one TaskOptions value and sorts the task words by where their
 * dimension comes from.
 */
#include "drivers/common/task_options.h"

TaskOptions readTaskOptions(const ArgMap& args) {
  TaskOptions options;
  readOption(args, "task", options.task);
  readOption(args, "name", options.name);
  readOption(args, "botLevel", options.botLevel);
  readOption(args, "topLevel", options.topLevel);
  readOption(args, "shave", options.shave);
  readOption(args, "storeMatrices", options.storeMatrices);
  readOption(args, "simplify", options.simplify);
  readOption(args, "embDim", options.embDim);
  readOption(args, "bx", options.lower[0]);
  readOption(args, "by", options.lower[1]);
  readOption(args, "bz", options.lower[2]);
  readOption(args, "cx", options.upper[0]);
  readOption(args, "cy", options.upper[1]);
  readOption(args, "cz", options.upper[2]);
  readOption(args, "threads", options.threads);
  return options;
}

bool taskUsesEmbDim(const std::string& task) { return task == "intervals" || task == "complexity"; }

// No word satisfies both predicates, and an unknown word satisfies neither. The drivers then keep
// dimension 0 and throw, which is how runTask() is spared unknown words.
bool taskReadsLevelFiles(const std::string& task) { return task == "all" || task == "inclusions"; }
