#ifndef VORREL_ALGEBRA_MATRIX_TEXT_H
#define VORREL_ALGEBRA_MATRIX_TEXT_H

// Text form of vectors and matrices: {1,0,-1} and {{1,0},{0,1}} with line ends
// between the rows of a matrix of two or more rows.

#include <ios>
#include <istream>
#include <ostream>
#include <vector>

#include "algebra/matrix.h"

namespace quorl {
namespace vectalg {

namespace detail {

template <typename Entry>
void writeRow(std::ostream& out, const Entry* first, int length) {
  out << "{";
  for (int k = 0; k < length; ++k) {
    if (k > 0) out << ",";
    out << first[k];
  }
  out << "}";
}

// Reads one entry. A failed extraction at the end of the input reads nothing; any other
// failed extraction (not a number, out of range) is reported rather than stored.
inline bool readEntry(std::istream& in, int& value) {
  if (in >> value) return true;
  if (in.eof()) return false;
  throw std::ios_base::failure("Malformed number encountered when reading a vector");
}

// Skips everything up to and including the next '{'; false when the input ends first.
inline bool skipPastOpeningBrace(std::istream& in) {
  char ch;
  while (in.get(ch)) {
    if (ch == '{') return true;
  }
  return false;
}

// Reads a vector's entries into `entries` (cleared first); the caller tests the end of input.
template <typename Scalar>
void readVectorEntries(std::istream& in, std::vector<Scalar>& entries) {
  entries.clear();
  char ch;
  const bool opened = skipPastOpeningBrace(in);
  if (opened) {
    in >> std::ws;
    if (in.peek() == '}') {
      in.get(ch);  // "{}" is the empty vector
    } else {
      int value;
      // Scalar(value) keeps an int as it is and reduces it mod 2 for Z2.
      if (readEntry(in, value)) entries.push_back(Scalar(value));
      while (in.get(ch)) {
        if (ch == ',') {
          if (readEntry(in, value)) entries.push_back(Scalar(value));
        } else if (ch == '}') {
          break;
        }
      }
    }
  }
}

}  // namespace detail

template <typename Scalar>
std::ostream& operator<<(std::ostream& out, const Vector<Scalar>& v) {
  detail::writeRow(out, v.data(), v.length());
  return out;
}

template <typename Scalar, int kRows, int kCols>
std::ostream& operator<<(std::ostream& out, const Matrix<Scalar, kRows, kCols>& m) {
  const int rows = m.numberOfRows(), cols = m.numberOfColumns();
  out << "{";
  if (cols > 0) {
    if (rows > 1) out << std::endl;
    if (rows > 0) detail::writeRow(out, m.data(), cols);
    if (rows > 1) {
      for (int i = 1; i < rows; ++i) {
        out << "," << std::endl;
        detail::writeRow(out, m.data() + i * cols, cols);
      }
      out << std::endl;
    }
  }
  out << "}";
  return out;
}

template <typename Scalar>
std::istream& operator>>(std::istream& in, Vector<Scalar>& v) {
  std::vector<Scalar> entries;
  detail::readVectorEntries(in, entries);
  v.resize(static_cast<int>(entries.size()));
  for (int k = 0; k < v.length(); ++k) v[k] = entries[static_cast<std::size_t>(k)];
  if (in.eof()) throw std::ios_base::failure("EOF encountered when reading a vector");
  return in;
}

template <typename Scalar, int kRows, int kCols>
std::istream& operator>>(std::istream& in, Matrix<Scalar, kRows, kCols>& m) {
  char ch;
  const bool opened = detail::skipPastOpeningBrace(in);
  bool empty = !opened;
  if (opened) {
    for (;;) {
      const int next = in.peek();
      if (next == ' ' || next == '\n') {
        in.get(ch);
      } else {
        empty = next == '}';  // the closing brace of "{}" stays in the stream
        break;
      }
    }
  }
  if (empty) {
    m.resize(0, 0);
  } else {
    std::vector<Scalar> row;
    std::vector<Scalar> entries;  // all rows, row-major
    Vector<Scalar> rowVector;
    in >> rowVector;
    const int width = rowVector.length();
    entries.assign(rowVector.data(), rowVector.data() + width);
    int rows = 1;
    while (in.get(ch)) {
      if (ch == ',') {
        detail::readVectorEntries(in, row);
        if (in.eof()) throw std::ios_base::failure("EOF encountered when reading a vector");
        if (static_cast<int>(row.size()) != width)
          throw std::ios_base::failure("Rows of incompatible dimensions found when reading a matrix");
        entries.insert(entries.end(), row.begin(), row.end());
        ++rows;
      } else if (ch == '}') {
        break;
      }
    }
    if (m.numberOfRows() != rows || m.numberOfColumns() != width) m.resize(rows, width);
    for (std::size_t k = 0; k < entries.size(); ++k) m.data()[k] = entries[k];
  }
  if (in.eof()) throw std::ios_base::failure("EOF encountered when reading a matrix");
  return in;
}

}  // namespace vectalg
}  // namespace quorl

#endif
