/*
 * Runs the life of the shared log stream fcout: the input check comes first, then opening, banner,
 * failure reports and end lines, and finally closing.
 */
#include "drivers/common/run_log.h"

#include <iostream>

#include "run/handlers.h"
#include "run/message_builder.h"
#include "run/platform.h"
#include "run/tee_stream.h"

void openLog(const std::string& fileName) {
  // Set before the open and left set if it fails, so console output continues.
  fcout.on = true;
  fcout.open(fileName, std::ios::out | std::ios::trunc);
  if (!fcout.is_open())
    std::cerr << "Warning: cannot open the log file " << fileName
              << "; the log goes to the console only" << std::endl;
}

void closeLog(const std::string& fileName) {
  // After a failed open there is nothing to close, and no second warning follows.
  if (!fcout.is_open()) return;
  fcout.close();
  // Tested after the close, because buffered text may first fail to reach the disk there.
  if (fcout.fail())
    std::cerr << "Warning: writing the log file " << fileName << " failed; the log is incomplete" << std::endl;
}

bool refusedAsTheLog(const std::string& input, const std::string& logName) {
  if (!sameExistingFile(input, logName)) return false;
  // Goes to std::cout, since fcout is not open yet at this point.
  std::cout << "Caught exception: " << "Input file " << input << " is the log file " << logName
            << ", which the run would overwrite" << std::endl;
  return true;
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
