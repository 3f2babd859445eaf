#ifndef VORREL_TESTS_RUN_MASKED_TIMINGS_H
#define VORREL_TESTS_RUN_MASKED_TIMINGS_H

// Log and console text with its timing figures replaced, for comparing runs.

#include <regex>
#include <string>

inline std::string maskedTimings(const std::string& text) {
  const std::string stopwatch = std::regex_replace(text, std::regex(R"(\S+ proc secs \(\S+ world secs\))"), "<T>");
  return std::regex_replace(stopwatch, std::regex(R"(in \S+ sec per chain)"), "in <R> sec per chain");
}

#endif
