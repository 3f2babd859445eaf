/*
 * Turns the command line into an ArgMap and searches that map by value.
 */
#include "run/options.h"

void argsToMap(int argc, const char* const argv[], ArgMap& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const std::string::size_type equals = word.find('=');
    if (equals == std::string::npos)
      args.emplace(word, "1");
    else
      args.emplace(word.substr(0, equals), word.substr(equals + 1));
  }
}

std::pair<int, std::string> countKeysWithValue(const ArgMap& args, const std::string& value) {
  std::pair<int, std::string> result{0, std::string()};
  for (const auto& entry : args) {
    if (entry.second != value) continue;
    ++result.first;
    // The map runs in ascending key order, so the last match to overwrite this is the greatest
    // key.
    result.second = entry.first;
  }
  return result;
}
