#ifndef VORREL_PERSISTENCE_BETTI_FILE_H
#define VORREL_PERSISTENCE_BETTI_FILE_H

#include <string>
#include <vector>

// Reads a Betti file of a `grades`-D run: one line per level, `grades` numbers each. Throws
// a std::string naming the file when it cannot be opened, a line does not hold `grades`
// integers, or a number is negative or above the cells of its grade in the largest box.
std::vector<std::vector<int>> readBettiFile(const std::string& name, int grades);

#endif
