#include "run/platform.h"

#include <chrono>
#include <ctime>

long double processSeconds() {
  return static_cast<long double>(std::clock()) / CLOCKS_PER_SEC;
}

long double wallClockSeconds() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const long long ms =
      duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<long double>(ms % 1000) / 1000.0L + static_cast<long double>(ms / 1000);
}

const char* buildDate() { return __DATE__; }
const char* buildTime() { return __TIME__; }
