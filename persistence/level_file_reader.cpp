// The engine's constructor and the level-file reader.

#include <cstdint>
#include <string>

#include "cubical/box_limits.h"
#include "persistence/integer_tokens.h"
#include "persistence/level_file_input.h"
#include "persistence/level_filtration.h"
#include "run/message_builder.h"
#include "run/tee_stream.h"

namespace {

// Reads a level file into the engine's array of cell levels. A LevelFileInput takes the dimension
// first and leaves its token stream at the box sizes, from which readLevelFile goes on through the
// sizes and then one level per cell. The stream moves forward only, so an input serves for one
// read. Bad input ends the read by an exception; one thrown among the cell values leaves m_sizes
// set and m_levels partly filled.
constexpr int bettiTableRows = 1000;

std::string nonIntegerMessage(const std::string& fileName) {
  std::string message;
  message << "Non-integer value found in level file " << fileName << "\n";
  return message;
}

// The next integer of the file after its dimension; the end of input and a token that is
// not an integer are failures.
int nextValue(IntegerTokens& tokens, const std::string& fileName) {
  int value = 0;
  switch (tokens.next(value)) {
    case IntegerTokens::Status::ok:
      return value;
    case IntegerTokens::Status::end:
      throw std::string("Premature end of file encountered\n");
    case IntegerTokens::Status::notInteger:
      break;
  }
  throw nonIntegerMessage(fileName);
}

// Looks at the first `axes` sizes only; a side equal to the limit passes.
void requireSideLimit(const int* sizes, int axes, int limit, const char* setKind) {
  for (int axis = 0; axis < axes; ++axis) {
    if (sizes[axis] > limit) {
      std::string message;
      message << "The maximum allowed size in one direction for " << setKind << " set is " << limit;
      throw message;
    }
  }
}

}  // namespace

// The members are initialized in their declared order, so m_in is open before m_tokens is built on
// it. A failed open is not tested apart: it shows as a first token that is not ok.
LevelFileInput::LevelFileInput(const std::string& fileName)
    : m_fileName(fileName), m_in(fileName), m_tokens(m_in) {
  if (m_tokens.next(m_dimension) != IntegerTokens::Status::ok) {
    std::string message;
    message << "File " << fileName << " is empty, inaccessible or does not exist! ";
    throw message;
  }
}

template <int dim>
LevelFiltration<dim>::LevelFiltration(const std::string& prefix)
    : m_prefix(prefix), m_bettiNumbers(bettiTableRows, std::vector<int>(dim, 0)) {}

template <int dim>
int LevelFiltration<dim>::readLevelFile(const std::string& fileName) {
  LevelFileInput input(fileName);
  return readLevelFile(input);
}

template <int dim>
int LevelFiltration<dim>::readLevelFile(LevelFileInput& input) {
  // The thrown int lets a caller tell a wrong dimension from the failures reported as text.
  if (input.dimension() != dim) throw input.dimension();
  const std::string& fileName = input.fileName();
  IntegerTokens& tokens = input.tokens();

  // Axes beyond dim keep size 1, so the cell count below holds in 2-D as well.
  int sizes[3] = {1, 1, 1};
  for (int axis = 0; axis < dim; ++axis) {
    sizes[axis] = nextValue(tokens, fileName);
    if (sizes[axis] <= 0) {
      std::string message;
      message << "Box size must be positive, found " << sizes[axis] << "\n";
      throw message;
    }
  }
  // The 3-D cell codes hold about 500 cells per side, whatever the third size.
  if (dim == 2)
    requireSideLimit(sizes, dim, maxBoxSide2d, "2D");
  else
    requireSideLimit(sizes, dim, maxBoxSide3d, "3D");
  for (int axis = 0; axis < 3; ++axis) m_sizes[axis] = sizes[axis];

  fcout << " Enclosing box is " << sizes[0] << "x" << sizes[1];
  if (dim == 3 && sizes[2] != 1) fcout << "x" << sizes[2];
  fcout << std::endl;

  // The first factor is widened so that the whole product is computed in 64 bits.
  const std::int64_t cells = std::int64_t{sizes[0]} * sizes[1] * sizes[2];
  m_levels.reset(new std::int16_t[static_cast<std::size_t>(cells)]);

  // The start values are chosen so that a file of zeros only ends with lowest 1000 above highest
  // 1, which the last test of this function recognizes.
  int highest = 1;
  int lowest = maxLevel;
  bool zeroSeen = false;
  for (std::int64_t index = 0; index < cells; ++index) {
    const int v = nextValue(tokens, fileName);
    if (v > highest) highest = v;
    if (v > 0 && v < lowest) lowest = v;
    if (v == 0) zeroSeen = true;
    // Tested before the value is stored, so that the cast to 16 bits loses nothing.
    if (highest > maxLevel) {
      std::string message;
      message << "Maximum number of " << maxLevel << " levels exceeded\n";
      throw message;
    }
    if (v < 0) throw "Level value must be at least zero\n";
    m_levels[index] = static_cast<std::int16_t>(v);
  }
  fcout << "Found levels from " << lowest << " to " << highest << std::endl;

  // Zero cells enter last, one level above the highest: levels 0, 3 and 5 give top level 6 and a
  // return value of 3. Zeros alone give top level 2, which is also returned.
  if (zeroSeen) {
    m_topLevel = highest + 1;
    fcout << "Level 0 will be changed to level " << m_topLevel << std::endl;
    const auto top = static_cast<std::int16_t>(m_topLevel);
    for (std::int64_t index = 0; index < cells; ++index)
      if (m_levels[index] == 0) m_levels[index] = top;
  } else {
    m_topLevel = highest;
  }
  // No positive level (zeros only): every cell is at the top level, the file's only one.
  if (lowest > highest) lowest = m_topLevel;
  return lowest;
}

template <int dim>
void LevelFiltration<dim>::ensureBettiRows(int rows) {
  // The table only grows: rows already filled stay, and new ones start at zero.
  if (static_cast<int>(m_bettiNumbers.size()) < rows)
    m_bettiNumbers.resize(static_cast<std::size_t>(rows), std::vector<int>(dim, 0));
}

// The template members are defined in this source file, so both dimensions are instantiated here
// for callers elsewhere to link.
template LevelFiltration<2>::LevelFiltration(const std::string&);
template LevelFiltration<3>::LevelFiltration(const std::string&);
template int LevelFiltration<2>::readLevelFile(const std::string&);
template int LevelFiltration<3>::readLevelFile(const std::string&);
template int LevelFiltration<2>::readLevelFile(LevelFileInput&);
template int LevelFiltration<3>::readLevelFile(LevelFileInput&);
template void LevelFiltration<2>::ensureBettiRows(int);
template void LevelFiltration<3>::ensureBettiRows(int);
