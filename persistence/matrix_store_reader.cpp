// Rebuilds the store of inclusion matrices from the files of an earlier run.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "algebra/coefficients.h"
#include "algebra/matrix_text.h"
#include "persistence/betti_file.h"
#include "persistence/guarded_arithmetic.h"
#include "persistence/level_filtration.h"
#include "persistence/result_files.h"
#include "run/message_builder.h"
#include "run/tee_stream.h"

namespace {

using BettiTable = std::vector<std::vector<int>>;

// Neither file records its bottom level: a requested range of another length than the
// Betti file's would label every level wrongly.
void requireStoredLevelCount(const BettiTable& betti, int bot, int top, const std::string& bettiName) {
  const int stored = static_cast<int>(betti.size());
  const int requested = top >= bot ? top - bot + 1 : 0;
  std::string message;
  if (stored == 0) {
    message << "File " << bettiName << " holds no levels";
    throw message;
  }
  if (stored == requested) return;
  message << "File " << bettiName << " holds " << stored << " levels, not the " << requested << " of levels "
          << bot << " to " << top << ": botLevel and topLevel must be those of the run that stored it";
  throw message;
}

// Where a matrix sits in the matrices file, for the failure texts.
std::string stepText(int level, int grade) {
  std::string text;
  text << "grade " << grade << " of level step " << level << " -> " << level + 1;
  return text;
}

// Reads the next matrix; false when the input ends before or inside it. Any other failure
// of the matrix text throws a std::string naming the file and the place.
bool readMatrix(std::istream& in, InclusionMatrix& matrix, const std::string& fileName, const std::string& place) {
  in >> std::ws;
  if (in.eof()) return false;
  try {
    in >> matrix;
  } catch (const std::ios_base::failure&) {
    if (in.eof()) return false;
    std::string message;
    message << "File " << fileName << " holds a malformed matrix or number at " << place;
    throw message;
  }
  return !in.fail();
}

// A matrix with no rows or no columns is stored as "{}", which keeps neither size; the
// Betti numbers of the two levels of its step give them back. Every other matrix must
// have the sizes they give.
void requireBettiSizes(InclusionMatrix& matrix, const BettiTable& betti, std::size_t step, std::size_t grade,
                       const std::string& place, const std::string& matricesName, const std::string& bettiName) {
  const int rows = betti[step + 1][grade];
  const int columns = betti[step][grade];
  const bool storedEmpty = matrix.numberOfRows() == 0 || matrix.numberOfColumns() == 0;
  if (storedEmpty && (rows == 0 || columns == 0)) matrix = InclusionMatrix(rows, columns);
  if (matrix.numberOfRows() == rows && matrix.numberOfColumns() == columns) return;
  std::string message;
  message << "File " << matricesName << " holds a " << matrix.numberOfRows() << "x" << matrix.numberOfColumns()
          << " matrix at " << place << ", but " << bettiName << " gives " << rows << "x" << columns;
  throw message;
}

// The interval search refuses an entry it cannot hold (the lowest int over the integers);
// the file is refused as it is read, with the place of the entry.
void requireGuardedEntries(const InclusionMatrix& matrix, const std::string& place, const std::string& matricesName) {
  for (int c = 0; c < matrix.numberOfColumns(); ++c)
    for (const auto& entry : matrix.column(c)) {
      const int value = static_cast<int>(entry.value);
      if (isGuardedEntry(Coefficients::PersistenceScalar(value))) continue;
      std::string message;
      message << "File " << matricesName << " holds the entry " << value << " at " << place
              << ", outside the integer range " << -largestEntry << " to " << largestEntry;
      throw message;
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
  if (top == 0) top = bot + static_cast<int>(m_bettiNumbers.size()) - 1;
  requireStoredLevelCount(m_bettiNumbers, bot, top, bettiName);

  // Installed only once every matrix is read: a failed read leaves no store, so a later
  // call reads again rather than taking a partial one.
  CRef<MatrixStore> store(new MatrixStore(dim));
  for (int level = bot; level <= top; ++level) {
    std::cout << "Reading level " << level << std::endl;
    if (level == top) break;
    const auto step = static_cast<std::size_t>(level - bot);
    for (int k = 0; k < dim; ++k) {
      const auto grade = static_cast<std::size_t>(k);
      const std::string place = stepText(level, k);
      InclusionMatrix matrix(0, 0);
      if (!readMatrix(in, matrix, matricesName, place)) {
        std::string message;
        message << "File " << matricesName << " ends at " << place << ", but " << bettiName << " holds levels "
                << bot << " to " << top;
        throw message;
      }
      requireBettiSizes(matrix, m_bettiNumbers, step, grade, place, matricesName, bettiName);
      requireGuardedEntries(matrix, place, matricesName);
      store()[grade].emplace_back(matrix);
    }
  }
  InclusionMatrix extra(0, 0);
  if (readMatrix(in, extra, matricesName, "its end")) {
    std::string message;
    message << "File " << matricesName << " holds more level steps than the levels " << bot << " to " << top
            << " of " << bettiName;
    throw message;
  }
  m_inclusionMatrices = store;
  return top - bot;
}

template int LevelFiltration<2>::readInclusionMatrices(int, int);
template int LevelFiltration<3>::readInclusionMatrices(int, int);
