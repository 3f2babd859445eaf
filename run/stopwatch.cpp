#include "run/stopwatch.h"

#include "run/platform.h"

void Stopwatch::reset() {
  worldStart = wallClockSeconds();
  procStart = processSeconds();
}

double Stopwatch::worldTime() const { return static_cast<double>(wallClockSeconds() - worldStart); }

double Stopwatch::procTime() const { return static_cast<double>(processSeconds() - procStart); }

std::ostream& operator<<(std::ostream& out, const Stopwatch& stopwatch) {
  const double world = stopwatch.worldTime();
  const double proc = stopwatch.procTime();
  return out << proc << " proc secs (" << world << " world secs)";
}
