// The complexity task: how far each inclusion matrix is from a map of generators to generators.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>

#include "persistence/column_counts.h"
#include "persistence/level_filtration.h"
#include "persistence/result_files.h"

template <int dim>
void LevelFiltration<dim>::computeComplexity(int bot, int top) {
  if (m_inclusionMatrices.empty()) {
    std::cout << "Reading" << std::endl;
    // Top level 0 takes every step of the stored run.
    const int steps = readInclusionMatrices(bot, top);
    std::cout << "Read " << steps << " matrix levels" << std::endl;
  }
  // Opened once the matrices are read: files that cannot be read leave it as it was.
  const std::string name = resultFileName("complexity.txt");
  std::ofstream out = openForWriting(name);
  const MatrixStore& store = m_inclusionMatrices();
  // The steps that every grade holds, up to the top level when one is given.
  std::size_t steps = store.empty() ? 0 : store[0].size();
  for (const auto& grade : store) steps = std::min(steps, grade.size());
  if (top != 0) steps = std::min(steps, static_cast<std::size_t>(std::max(0, top - bot)));

  for (std::size_t step = 0; step < steps; ++step) {
    const int level = bot + static_cast<int>(step);
    out << "    --- Level " << level << " --- " << std::endl;
    std::cout << "    --- Level " << level << " --- " << std::endl;
    for (int grade = 0; grade < dim; ++grade) {
      const ColumnCounts counts = countColumns(store[static_cast<std::size_t>(grade)][step]);
      out << "        Grade " << grade << ": " << counts.zero << "|" << counts.single << "|" << counts.columns
          << std::endl;
      if (counts.complex() != 0) {
        out << " Warning: " << counts.complex() << " complex generators\n";
        std::cout << " Warning: " << counts.complex() << " complex generators\n";
      }
    }
  }
  closeWritten(out, name);
}

template void LevelFiltration<2>::computeComplexity(int, int);
template void LevelFiltration<3>::computeComplexity(int, int);
