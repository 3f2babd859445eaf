/*
 * Times phases by subtracting the clock readings saved at the last reset from fresh ones, with a
 * per-thread flag deciding which processor clock a new stopwatch reads.
 */
#include "run/stopwatch.h"

#include "run/platform.h"

namespace {

thread_local bool stopwatchesUseThreadClock = false;

}  // namespace

// The clock is chosen once, here, because procStart and later readings must come from the same
// clock.
Stopwatch::Stopwatch() : threadClock(stopwatchesUseThreadClock) { reset(); }

void Stopwatch::reset() {
  worldStart = wallClockSeconds();
  procStart = threadClock ? threadSeconds() : processSeconds();
}

double Stopwatch::worldTime() const { return static_cast<double>(wallClockSeconds() - worldStart); }

double Stopwatch::procTime() const {
  return static_cast<double>((threadClock ? threadSeconds() : processSeconds()) - procStart);
}

// Saving the old flag lets scopes nest.
ThreadClockStopwatches::ThreadClockStopwatches() : m_previous(stopwatchesUseThreadClock) {
  stopwatchesUseThreadClock = true;
}

ThreadClockStopwatches::~ThreadClockStopwatches() { stopwatchesUseThreadClock = m_previous; }

std::ostream& operator<<(std::ostream& out, const ElapsedTime& elapsed) {
  return out << elapsed.proc << " proc secs (" << elapsed.world << " world secs)";
}

std::ostream& operator<<(std::ostream& out, const Stopwatch& stopwatch) {
  // Both clocks are read before any output, so printing time is not counted.
  const double world = stopwatch.worldTime();
  const double proc = stopwatch.procTime();
  return out << ElapsedTime{proc, world};
}
