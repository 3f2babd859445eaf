#ifndef VORREL_RUN_EXCEPTIONS_H
#define VORREL_RUN_EXCEPTIONS_H

#include <stdexcept>
#include <string>

// A cube that is not full-dimensional where only full cubes are allowed.
class DimException : public std::out_of_range {
 public:
  explicit DimException(const std::string& message) : std::out_of_range(message) {}
};

// An embedding dimension (or bitmap file type) that does not match the reader's.
class EmbDimException : public std::out_of_range {
 public:
  explicit EmbDimException(const std::string& message) : std::out_of_range(message) {}
};

#endif
