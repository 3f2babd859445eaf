#ifndef VORREL_RUN_PLATFORM_H
#define VORREL_RUN_PLATFORM_H

// The few services of the operating system that the programs use: two clocks
// and the build stamp of the banner.

// Processor time of this process in seconds (clock() / CLOCKS_PER_SEC).
long double processSeconds();

// Processor time of the calling thread in seconds.
long double threadSeconds();

// Wall-clock time in seconds since the epoch, to the millisecond.
long double wallClockSeconds();

// Date and time at which the run support was compiled, as "Mar 26 2010" and "13:52:39".
const char* buildDate();
const char* buildTime();

#endif
