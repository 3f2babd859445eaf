#ifndef VORREL_RUN_STOPWATCH_H
#define VORREL_RUN_STOPWATCH_H

#include <ostream>

// Measures a phase in process seconds and wall-clock seconds since the last reset.
// Printing reads the clocks anew and does not stop the stopwatch.
struct Stopwatch {
  long double worldStart;
  long double procStart;

  Stopwatch() { reset(); }
  void reset();
  double worldTime() const;
  double procTime() const;
};

// Writes "<proc> proc secs (<world> world secs)" with the stream's floating-point settings.
std::ostream& operator<<(std::ostream& out, const Stopwatch& stopwatch);

#endif
