#ifndef VORREL_PERSISTENCE_INTERVAL_FILES_H
#define VORREL_PERSISTENCE_INTERVAL_FILES_H

#include <string>
#include <vector>

// Texts of the result files of one grade, from the tables of its interval computation.
// Levels are level indices 0 .. numberOfLevels-1 plus the bottom level.

using IntervalCounts = std::vector<std::vector<int>>;    // [start index][end index]
using IntervalPaths = std::vector<std::vector<std::vector<int>>>;  // [start index][path][t]

// "s e\n" once per interval, by start and then end index.
std::string intervalsText(const IntervalCounts& counts, int numberOfLevels, int bottomLevel);
// Per start index a header line, then one line per path of generator numbers, each
// followed by a blank.
std::string intervalPathsText(const IntervalPaths& paths, int numberOfLevels, int bottomLevel);
// numberOfLevels lines of numberOfLevels fields of width 4: "-" below the diagonal.
std::string intervalTableText(const IntervalCounts& counts, int numberOfLevels);

#endif
