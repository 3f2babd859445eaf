// Rebuilds the store of inclusion matrices from the files of an earlier run.

#include <fstream>
#include <iostream>
#include <string>

#include "algebra/matrix_text.h"
#include "persistence/betti_file.h"
#include "persistence/level_filtration.h"
#include "persistence/result_files.h"
#include "run/message_builder.h"
#include "run/tee_stream.h"

namespace {

// A matrix with no rows or no columns is stored as "{}", which keeps neither size; the
// Betti numbers of the two levels of its step give them back.
template <typename Store>
void restoreEmptyMatrixSizes(Store& store, const std::vector<std::vector<int>>& betti,
                             const std::string& bettiName, const std::string& matricesName) {
  for (std::size_t grade = 0; grade < store.size(); ++grade) {
    for (std::size_t step = 0; step < store[grade].size(); ++step) {
      InclusionMatrix& matrix = store[grade][step];
      if (matrix.numberOfRows() != 0 || matrix.numberOfColumns() != 0) continue;
      if (betti.size() <= step + 1) {
        std::string message;
        message << "File " << bettiName << " holds fewer levels than the matrices of " << matricesName;
        throw message;
      }
      matrix = InclusionMatrix(betti[step + 1][grade], betti[step][grade]);
    }
  }
}

}  // namespace

template <int dim>
int LevelFiltration<dim>::readInclusionMatrices(int bot, int top) {
  const std::string matricesName = resultFileName("imatrices.txt");
  const std::string bettiName = resultFileName("betti.txt");
  std::ifstream in = openForReading(matricesName);
  fcout << "Reading matrices from " << matricesName << std::endl;
  m_bettiNumbers = readBettiFile(bettiName, dim);
  // Installed once both files are open: a failed read leaves no store, so a later call
  // reads again rather than taking an empty store.
  m_inclusionMatrices = CRef<MatrixStore>(new MatrixStore(dim));
  MatrixStore& store = m_inclusionMatrices();

  int count = 0;
  try {
    for (int level = bot; level <= top; ++level) {
      std::cout << "Reading level " << level << std::endl;
      if (level < top) {
        for (int k = 0; k < dim; ++k) {
          InclusionMatrix matrix;
          in >> matrix;
          store[static_cast<std::size_t>(k)].push_back(std::move(matrix));
        }
        ++count;
      }
      while (in.peek() == ' ' || in.peek() == '\n') in.get();
      if (in.get() == std::char_traits<char>::eof()) break;
      in.unget();
    }
  } catch (const std::ios_base::failure&) {
    // A matrix cut by the end of the file or with rows of different lengths ends the read.
  }
  restoreEmptyMatrixSizes(store, m_bettiNumbers, bettiName, matricesName);
  return count;
}

template int LevelFiltration<2>::readInclusionMatrices(int, int);
template int LevelFiltration<3>::readInclusionMatrices(int, int);
