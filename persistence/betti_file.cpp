#include "persistence/betti_file.h"

#include <fstream>
#include <sstream>

#include "cubical/box_limits.h"
#include "persistence/result_files.h"
#include "run/message_builder.h"

namespace {

int largestSide(int dim) { return dim == 2 ? maxBoxSide2d : maxBoxSide3d; }

// The cells of dimension `grade` of the cubical complex of the largest box of dimension
// `dim`: C(dim, grade) * n^grade * (n+1)^(dim-grade) for sides n. The homology of grade k
// of a set in that box is a quotient of a subgroup of its k-chains, so its Betti number
// is at most that count.
long long largestBettiNumber(int dim, int grade) {
  const long long side = largestSide(dim);
  long long cells = 1;
  for (int axis = 0; axis < dim; ++axis) cells *= axis < grade ? side : side + 1;
  long long choices = 1;
  for (int k = 0; k < grade; ++k) choices = choices * (dim - k) / (k + 1);
  return cells * choices;
}

}  // namespace

std::vector<std::vector<int>> readBettiFile(const std::string& name, int grades) {
  std::ifstream in = openForReading(name);
  std::vector<std::vector<int>> rows;
  std::string line;
  for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
    std::istringstream numbers(line);
    std::vector<int> row;
    int value = 0;
    while (numbers >> value) row.push_back(value);
    if (numbers.eof() && row.empty()) continue;  // a blank line
    if (!numbers.eof() || static_cast<int>(row.size()) != grades) {
      std::string message;
      message << "File " << name << " line " << lineNumber << " does not hold " << grades << " Betti numbers";
      throw message;
    }
    for (int grade = 0; grade < grades; ++grade) {
      const int betti = row[static_cast<std::size_t>(grade)];
      const long long largest = largestBettiNumber(grades, grade);
      if (betti >= 0 && betti <= largest) continue;
      std::string message;
      message << "File " << name << " line " << lineNumber << " holds the Betti number " << betti << " of grade "
              << grade << ", outside 0 to " << largest << ", the cells of grade " << grade << " of a " << grades
              << "-D box of sides " << largestSide(grades);
      throw message;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}
