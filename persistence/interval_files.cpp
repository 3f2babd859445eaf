/*
 * Builds the result texts of one grade as strings in memory, leaving the writing to the caller.
 * The interval and path texts grow through appendNumber and shift level indices by bottomLevel,
 * while the table goes through a stream for its padding and shows counts by bare index.
 */
#include "persistence/interval_files.h"

#include <charconv>
#include <iomanip>
#include <sstream>
#include <string>

namespace {

// Appends `value` in decimal, as a stream writes it: the files hold millions of numbers.
void appendNumber(std::string& text, int value) {
  // A 32-bit int takes at most 11 characters with its sign, so to_chars cannot run out of room and
  // its error code is not looked at.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

}  // namespace

std::string intervalsText(const IntervalCounts& counts, int numberOfLevels, int bottomLevel) {
  std::string text;
  for (int i = 0; i < numberOfLevels; ++i)
    for (int j = i; j < numberOfLevels; ++j) {
      const int count = counts[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      if (count <= 0) continue;
      // Built once, then repeated: bottomLevel 5, i 0, j 2 and count 3 give "5 7" on three lines.
      std::string line;
      appendNumber(line, bottomLevel + i);
      line += ' ';
      appendNumber(line, bottomLevel + j);
      line += '\n';
      for (int n = 0; n < count; ++n) text += line;
    }
  return text;
}

std::string intervalPathsText(const IntervalPaths& paths, int numberOfLevels, int bottomLevel) {
  std::string text;
  for (int k = 0; k < numberOfLevels; ++k) {
    // A level where no path starts still gets its header.
    text += "Paths starting from level ";
    appendNumber(text, bottomLevel + k);
    text += '\n';
    for (const std::vector<int>& path : paths[static_cast<std::size_t>(k)]) {
      for (const int generator : path) {
        appendNumber(text, generator);
        text += ' ';
      }
      text += '\n';
    }
  }
  return text;
}

std::string intervalTableText(const IntervalCounts& counts, int numberOfLevels) {
  std::ostringstream table;
  for (int j = 0; j < numberOfLevels; ++j) {
    for (int k = 0; k < numberOfLevels; ++k) {
      // The width holds for one output only, so each field sets it again; longer numbers are not
      // cut and push the row out of line.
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
