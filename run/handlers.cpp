#include "run/handlers.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "run/tee_stream.h"

void terminateHandler() {
  // The first thread to get here ends the process; any other waits for that end.
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (ending.test_and_set())
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  std::cout << "terminate() called" << std::endl;
  fcout.flush();
  // Other threads may still run: no static destructor may run under them.
  std::_Exit(1);
}

void installHandlers() { std::set_terminate(terminateHandler); }

std::string describeCurrentException() {
  const std::string caught = "Caught exception: ";
  try {
    // Rethrowing recovers the exception's type; with none being handled, this would call
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    return caught + e.what();
  } catch (const std::string& text) {
    return caught + text;
  } catch (const char* text) {
    return caught + (text ? text : "");
  } catch (...) {
    return "Caught an unknown exception: ";
  }
}
