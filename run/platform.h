#ifndef VORREL_RUN_PLATFORM_H
#define VORREL_RUN_PLATFORM_H

#include <string>

// The few services of the operating system that the programs use: two clocks, file
// identity and the build stamp of the banner.

// Processor time of this process in seconds (clock() / CLOCKS_PER_SEC).
long double processSeconds();

// Processor time of the calling thread in seconds.
long double threadSeconds();

// Lets the heap keep freed blocks of up to 32 MiB for reuse instead of returning them to the
// operating system at once: every level makes and frees tables of similar sizes, and fresh
// memory costs a page fault per page. Memory goes back with releaseFreeHeapMemory.
// Both do nothing outside glibc and under a sanitizer (run/sanitizers.h).
void keepFreedHeapMemory();

// Gives the heap's free memory back to the operating system (freed blocks otherwise stay
// with the allocator's per-thread pools).
void releaseFreeHeapMemory();

// Wall-clock time in seconds since the epoch, to the millisecond.
long double wallClockSeconds();

// Whether both names exist and lead to one and the same file (device and inode), through
// links or other paths.
bool sameExistingFile(const std::string& first, const std::string& second);

// Whether the name exists and leads to a named pipe (FIFO), through links.
bool isNamedPipe(const std::string& name);

// Date and time at which the program was linked, as "Mar 26 2010" and "13:52:39". Defined
// in run/build_stamp.cpp, which every program compiles anew whenever it is linked.
const char* buildDate();
const char* buildTime();

#endif
