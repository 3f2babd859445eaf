#ifndef VORREL_PERSISTENCE_LEVEL_FILE_INPUT_H
#define VORREL_PERSISTENCE_LEVEL_FILE_INPUT_H

#include <fstream>
#include <string>

#include "persistence/integer_tokens.h"

// A level file opened for reading, with its first integer, the dimension, read. The
// drivers choose the engine by that dimension and let it read on, so the file is opened
// and read once: a named pipe works as well as a file.
class LevelFileInput {
 public:
  // Throws the string "File <name> is empty, inaccessible or does not exist! " when no
  // dimension can be read.
  explicit LevelFileInput(const std::string& fileName);
  LevelFileInput(const LevelFileInput&) = delete;
  LevelFileInput& operator=(const LevelFileInput&) = delete;

  const std::string& fileName() const { return m_fileName; }
  int dimension() const { return m_dimension; }
  IntegerTokens& tokens() { return m_tokens; }

 private:
  std::string m_fileName;
  std::ifstream m_in;
  IntegerTokens m_tokens;
  int m_dimension = 0;
};

#endif
