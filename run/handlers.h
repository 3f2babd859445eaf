#ifndef VORREL_RUN_HANDLERS_H
#define VORREL_RUN_HANDLERS_H

#include <string>

// Last-resort handler, on whichever thread fails: writes "terminate() called" to standard
// output, flushes the log file and the console and ends the process with status 1 at once,
// without static destructors, which must not run while other threads may still be at work.
[[noreturn]] void terminateHandler();

// Installs terminateHandler. C++17 functions cannot declare which exceptions they throw,
// so there is no unexpected-exception path to hook.
void installHandlers();

// The report line of the exception being handled; call only inside a catch block:
// "Caught exception: " and the message of a standard exception, thrown standard string
// or thrown C string, else "Caught an unknown exception: ".
std::string describeCurrentException();

#endif
