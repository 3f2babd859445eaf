#ifndef VORREL_DRIVERS_COMMON_SUB_BOX_H
#define VORREL_DRIVERS_COMMON_SUB_BOX_H

#include "drivers/common/task_options.h"
#include "persistence/sub_box.h"

// Stores the sub-box options in the process-wide settings that the engines read;
// requireValidSubBox() then refuses fractions outside 0..1 before any work.
inline void applySubBox(const TaskOptions& options) {
  bx = options.lower[0];
  by = options.lower[1];
  bz = options.lower[2];
  cx = options.upper[0];
  cy = options.upper[1];
  cz = options.upper[2];
}

#endif
