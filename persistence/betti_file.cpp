/*
 * Parses a text table of integers line by line into rows of fixed width, stopping with a thrown
 * message at the first line that does not fit.
 */
#include "persistence/betti_file.h"

#include <fstream>
#include <sstream>

#include "persistence/result_files.h"
#include "run/message_builder.h"

std::vector<std::vector<int>> readBettiFile(const std::string& name, int grades) {
  std::ifstream in = openForReading(name);
  std::vector<std::vector<int>> rows;
  std::string line;
  // Blank lines are counted too, so a reported number is the position in the file, not the index
  // in rows.
  for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
    std::istringstream numbers(line);
    std::vector<int> row;
    int value = 0;
    while (numbers >> value) row.push_back(value);
    if (numbers.eof() && row.empty()) continue;  // a blank line
    // Extraction that stops short of the line's end met a non-number: with grades 2, "1 2 x" gives
    // two values yet is rejected, while trailing spaces are accepted.
    if (!numbers.eof() || static_cast<int>(row.size()) != grades) {
      std::string message;
      message << "File " << name << " line " << lineNumber << " does not hold " << grades << " Betti numbers";
      throw message;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}
