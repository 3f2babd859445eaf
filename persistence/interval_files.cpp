/*
 * Formats the interval counts and paths of one grade as strings and leaves the writing to the
 * caller. The tables are indexed from 0, and bottomLevel is added only when a level number is
 * printed. Only the first numberOfLevels rows and columns are read, so a table may be larger, as
 * the counts of LevelPersistence are.
 */
#include "persistence/interval_files.h"

#include <iomanip>
#include <sstream>

#include "run/message_builder.h"

std::string intervalsText(const IntervalCounts& counts, int numberOfLevels, int bottomLevel) {
  std::string text;
  // A count of 3 at [1][2] with bottomLevel 5 gives the line "6 7" three times; a count of zero
  // gives no line.
  for (int i = 0; i < numberOfLevels; ++i)
    for (int j = i; j < numberOfLevels; ++j)
      for (int n = 0; n < counts[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; ++n)
        text << bottomLevel + i << " " << bottomLevel + j << "\n";
  return text;
}

std::string intervalPathsText(const IntervalPaths& paths, int numberOfLevels, int bottomLevel) {
  std::string text;
  for (int k = 0; k < numberOfLevels; ++k) {
    text << "Paths starting from level " << bottomLevel + k << "\n";
    for (const std::vector<int>& path : paths[static_cast<std::size_t>(k)]) {
      for (const int generator : path) text << generator << " ";
      text << "\n";
    }
  }
  return text;
}

std::string intervalTableText(const IntervalCounts& counts, int numberOfLevels) {
  std::ostringstream table;
  for (int j = 0; j < numberOfLevels; ++j) {
    for (int k = 0; k < numberOfLevels; ++k) {
      // The width lasts for one output only, so it is set again for each field.
      table << std::setw(4);
      if (k < j)
        table << "-";
      else
        table << counts[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
    }
    table << "\n";
  }
  return table.str();
}
