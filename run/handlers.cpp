/*
 * Turns exceptions into a report line or, when nothing catches them, into an orderly exit.
 */
#include "run/handlers.h"

#include <cstdlib>
#include <exception>
#include <iostream>

void terminateHandler() {
  std::cout << "terminate() called" << std::endl;
  std::exit(1);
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
