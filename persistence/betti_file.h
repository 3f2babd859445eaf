#ifndef VORREL_PERSISTENCE_BETTI_FILE_H
#define VORREL_PERSISTENCE_BETTI_FILE_H

#include <string>
#include <vector>

// Reads a Betti file: one line per level, `grades` numbers each. Throws a std::string
// naming the file when it cannot be opened or a line does not hold `grades` integers.
std::vector<std::vector<int>> readBettiFile(const std::string& name, int grades);

#endif
