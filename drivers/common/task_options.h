#ifndef VORREL_DRIVERS_COMMON_TASK_OPTIONS_H
#define VORREL_DRIVERS_COMMON_TASK_OPTIONS_H

#include <string>

#include "run/options.h"

// The options both drivers take besides their file names, with their defaults.
struct TaskOptions {
  std::string task = "all";
  std::string name;
  int botLevel = 1;
  int topLevel = 0;
  bool shave = true;
  bool storeMatrices = true;
  bool simplify = true;
  int embDim = 0;
  // Sub-box corners as fractions of each side: lower bx, by, bz and upper cx, cy, cz.
  float lower[3] = {0.0f, 0.0f, 0.0f};
  float upper[3] = {1.0f, 1.0f, 1.0f};
  // Worker threads of the inclusion task; 0 takes the machine's hardware threads.
  int threads = 0;
};

// Reads the options in the order task, name, botLevel, topLevel, shave, storeMatrices,
// simplify, embDim, bx, by, bz, cx, cy, cz, threads; an option that cannot be read keeps
// its default.
TaskOptions readTaskOptions(const ArgMap& args);

// True for the tasks that take their dimension from embDim rather than from a level file.
bool taskUsesEmbDim(const std::string& task);

// True for the tasks that read level files and compute the inclusion matrices.
bool taskReadsLevelFiles(const std::string& task);

#endif
