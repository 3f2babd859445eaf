#include "drivers/common/run_log.h"

#include <iostream>

#include "run/handlers.h"
#include "run/message_builder.h"
#include "run/platform.h"
#include "run/tee_stream.h"

void openLog(const std::string& fileName) {
  fcout.on = true;
  fcout.open(fileName, std::ios::out | std::ios::trunc);
  if (!fcout.is_open())
    std::cerr << "Warning: cannot open the log file " << fileName
              << "; the log goes to the console only" << std::endl;
}

void writeBanner(const char* programName, const char* version) {
  std::string banner;
  banner << programName << " Ver. " << version << " " << buildDate() << " " << buildTime() << "\n";
  fcout << banner;
}

void reportCaughtFailure() { fcout << describeCurrentException() << std::endl; }

void writeEndLines(const Stopwatch& total) {
  fcout << "Total computation time is " << total << std::endl;
  fcout << "===== Done =====\n";
}
