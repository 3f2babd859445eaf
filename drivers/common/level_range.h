#ifndef VORREL_DRIVERS_COMMON_LEVEL_RANGE_H
#define VORREL_DRIVERS_COMMON_LEVEL_RANGE_H

#include <string>

#include "drivers/common/task_options.h"
#include "persistence/level_filtration.h"
#include "run/message_builder.h"

// Refuses, before any work, a botLevel or topLevel above the highest top level that a
// level file can have: such a range would only repeat that level's set, at any cost.
inline void requireLevelOptionsInRange(const TaskOptions& options) {
  constexpr int limit = LevelFiltration<2>::maxTopLevel;
  const char* names[2] = {"botLevel", "topLevel"};
  const int values[2] = {options.botLevel, options.topLevel};
  for (int k = 0; k < 2; ++k) {
    if (values[k] <= limit) continue;
    std::string message;
    message << "Level option " << names[k] << "=" << values[k] << " must be at most " << limit;
    throw message;
  }
}

#endif
