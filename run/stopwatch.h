#ifndef VORREL_RUN_STOPWATCH_H
#define VORREL_RUN_STOPWATCH_H

#include <ostream>

// Measures a phase in processor seconds and wall-clock seconds since the last reset.
// Printing reads the clocks anew and does not stop the stopwatch. The processor clock
// is the process's, or the calling thread's on a thread that asked for it with
// ThreadClockStopwatches (work that runs beside other work on worker threads).
struct Stopwatch {
  long double worldStart;
  long double procStart;
  bool threadClock;

  Stopwatch();
  void reset();
  double worldTime() const;
  double procTime() const;
};

// Makes the stopwatches made on this thread for the scope's lifetime read its own clock.
class ThreadClockStopwatches {
 public:
  ThreadClockStopwatches();
  ThreadClockStopwatches(const ThreadClockStopwatches&) = delete;
  ThreadClockStopwatches& operator=(const ThreadClockStopwatches&) = delete;
  ~ThreadClockStopwatches();

 private:
  bool m_previous;
};

// Elapsed figures gathered by hand, printed as a stopwatch prints.
struct ElapsedTime {
  double proc;
  double world;
};

// Writes "<proc> proc secs (<world> world secs)" with the stream's floating-point settings.
std::ostream& operator<<(std::ostream& out, const ElapsedTime& elapsed);
std::ostream& operator<<(std::ostream& out, const Stopwatch& stopwatch);

#endif
