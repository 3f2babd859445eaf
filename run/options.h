#ifndef VORREL_RUN_OPTIONS_H
#define VORREL_RUN_OPTIONS_H

#include <map>
#include <sstream>
#include <string>
#include <utility>

// Command-line options: key -> value text, ordered by byte-wise key comparison.
using ArgMap = std::map<std::string, std::string>;

// Splits every argument after the program name at its first '=' into key and value;
// a word without '=' gets the value "1". The first occurrence of a key wins.
void argsToMap(int argc, const char* const argv[], ArgMap& args);

// The number of entries whose value equals `value`, and the greatest such key
// (empty when there is none).
std::pair<int, std::string> countKeysWithValue(const ArgMap& args, const std::string& value);

// Reads the option `key` by stream extraction into `value`. The variable changes only
// when the key is present and a value of its type can be read from the text: a text
// option takes the first word, a number its leading digits, a bool only 0 or 1.
// Returns whether `value` was set.
template <typename T>
bool readOption(const ArgMap& args, const std::string& key, T& value) {
  const auto entry = args.find(key);
  if (entry == args.end()) return false;
  std::istringstream text(entry->second);
  T parsed{};
  if (!(text >> parsed)) return false;
  value = parsed;
  return true;
}

#endif
