#ifndef VORREL_DRIVERS_COMMON_RUN_TASK_H
#define VORREL_DRIVERS_COMMON_RUN_TASK_H

#include <iostream>
#include <string>

#include "drivers/common/task_options.h"
#include "run/stopwatch.h"
#include "run/tee_stream.h"
#include "run/thread_limit.h"

// Runs one task word on one engine over the levels bot..top under the thread limit of the
// option `threads`. The caller has refused unknown task words already.
template <typename Engine>
void runTask(Engine& engine, const std::string& task, int bot, int top, const TaskOptions& options) {
  ThreadLimit limit(options.threads, top > bot ? top - bot + 1 : 1);
  engine.m_threads = limit.threads();
  limit.run([&] {
    if (task == "all") {
      Stopwatch inclusions;
      fcout << "Starting computation of inclusion maps " << inclusions << std::endl;
      engine.computeInclusions(bot, top, options.shave, options.storeMatrices);
      fcout << "Inclusion maps computation time is " << inclusions << std::endl;
      Stopwatch intervals;
      fcout << "Starting computation of persistence intervals " << inclusions << std::endl;
      engine.computeIntervals(bot, top, options.simplify);
      fcout << "Total persistence intervals computation time is " << intervals << std::endl;
    } else if (task == "inclusions") {
      engine.computeInclusions(bot, top, options.shave, true);
    } else if (task == "intervals") {
      engine.computeIntervals(bot, top, options.simplify);
    } else if (task == "complexity") {
      engine.computeComplexity(bot, top);
    }
  });
}

#endif
