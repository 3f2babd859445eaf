#ifndef VORREL_DRIVERS_COMMON_RUN_LOG_H
#define VORREL_DRIVERS_COMMON_RUN_LOG_H

#include <string>

#include "run/stopwatch.h"

// Turns the log channel on and opens its file, truncated. A file that cannot be opened
// gets a warning on standard error; the log then goes to the console only.
void openLog(const std::string& fileName);

// Closes the log file. A log that could not be written whole (a full disk) gets one
// warning on standard error; nothing else changes.
void closeLog(const std::string& fileName);

// Refuses an input file that is the log file, however named, with a report on the console
// (the log must not be opened: that would truncate the input); returns whether it did.
// Call before openLog.
bool refusedAsTheLog(const std::string& input, const std::string& logName);

// The first log line: program name, " Ver. ", version and the build stamp.
void writeBanner(const char* programName, const char* version);

// Reports the exception being handled, on the console and in the log; call only inside
// a catch block.
void reportCaughtFailure();

// "Total computation time is ..." and "===== Done =====".
void writeEndLines(const Stopwatch& total);

#endif
