#ifndef VORREL_ALGEBRA_MATRIX_TEXT_H
#define VORREL_ALGEBRA_MATRIX_TEXT_H

// Text form of vectors and matrices: {1,0,-1} and {{1,0},{0,1}} with line ends
// between the rows of a matrix of two or more rows. The frame reader and the buffered
// frame writer below serve every matrix type that has this text form.

#include <charconv>
#include <ios>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "algebra/matrix.h"
#include "algebra/stream_reads.h"

namespace quorl {
namespace vectalg {

// Malformed or incomplete vector or matrix text. Catchable as std::ios_base::failure;
// what() is the message alone (the library's own failure appends an error-code description).
class MatrixTextFailure : public std::ios_base::failure {
 public:
  explicit MatrixTextFailure(const char* message) : std::ios_base::failure(message), m_message(message) {}
  const char* what() const noexcept override { return m_message.what(); }

 private:
  std::runtime_error m_message;  // copies without throwing
};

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

// The reads below take characters as the stream's own reads do (algebra/stream_reads.h).

// Reads one entry. A failed extraction at the end of the input reads nothing; any other
// failed extraction (not a number, out of range) is reported rather than stored, and so
// is a number that runs on into other text ("0x1", "1.5", "2junk"): a number ends at white
// space, ',', '}' or the end of the input.
inline bool readEntry(std::istream& in, int& value) {
  if (streamreads::readInt(in, value)) {
    // The number's own extraction has set eofbit when the input ends right after it.
    const int next = in.rdbuf()->sgetc();
    if (next == std::char_traits<char>::eof() || next == ',' || next == '}' || streamreads::isSpace(next))
      return true;
  } else if (in.eof()) {
    return false;
  }
  throw MatrixTextFailure("Malformed number encountered when reading a vector");
}

// Reads the ',' or '}' that ends an entry (a number, or a row of a matrix), past white
// space only; returns it, or 0 when the input ends first. Other text throws `failure`: a
// missing comma would otherwise drop or merge what follows.
inline char readSeparator(std::istream& in, const char* failure) {
  char ch;
  while (streamreads::get(in, ch)) {
    if (ch == ',' || ch == '}') return ch;
    if (!streamreads::isSpace(static_cast<unsigned char>(ch))) throw MatrixTextFailure(failure);
  }
  return 0;
}

// Skips everything up to and including the next '{'; false when the input ends first.
inline bool skipPastOpeningBrace(std::istream& in) {
  char ch;
  while (streamreads::get(in, ch)) {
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
    streamreads::skipSpace(in);
    if (streamreads::peek(in) == '}') {
      streamreads::get(in, ch);  // "{}" is the empty vector
    } else {
      int value;
      // Scalar(value) keeps an int as it is and reduces it mod 2 for Z2.
      do {
        if (readEntry(in, value)) entries.push_back(Scalar(value));
      } while (readSeparator(in, "Text after a number encountered when reading a vector") == ',');
    }
  }
}

// Reads the rows of one matrix text and hands each to takeRow (a std::vector<Scalar> of
// its entries) in order; returns the number of rows. The empty form "{}" has no rows and
// leaves its closing brace in the stream. Rows of a length other than the first row's
// and an end of input inside a row throw before that row is handed on, text other than
// white space after a row throws after it; on a return the caller stores what it took and
// then calls failAtEndOfMatrixInput.
template <typename Scalar, typename TakeRow>
int readMatrixRows(std::istream& in, TakeRow&& takeRow) {
  char ch;
  if (!skipPastOpeningBrace(in)) return 0;
  for (;;) {
    const int next = streamreads::peek(in);
    if (next != ' ' && next != '\n') {
      if (next == '}') return 0;
      break;
    }
    streamreads::get(in, ch);
  }
  std::vector<Scalar> row;
  int rows = 0;
  std::size_t width = 0;
  auto readRow = [&] {
    readVectorEntries(in, row);
    if (in.eof()) throw MatrixTextFailure("EOF encountered when reading a vector");
    if (rows == 0) width = row.size();
    if (row.size() != width)
      throw MatrixTextFailure("Rows of incompatible dimensions found when reading a matrix");
    takeRow(static_cast<const std::vector<Scalar>&>(row));
    ++rows;
  };
  do {
    readRow();
  } while (readSeparator(in, "Text after a row encountered when reading a matrix") == ',');
  return rows;
}

inline void failAtEndOfMatrixInput(const std::istream& in) {
  if (in.eof()) throw MatrixTextFailure("EOF encountered when reading a matrix");
}

// Text assembled in a large buffer and written to the stream a block at a time; the
// owner calls flush at the end.
class TextBuffer {
 public:
  explicit TextBuffer(std::ostream& out) : m_out(out) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void put(char ch) {
    m_text.push_back(ch);
    if (m_text.size() >= blockSize) flush();
  }
  void put(const char* text, std::size_t length) {
    m_text.append(text, length);
    if (m_text.size() >= blockSize) flush();
  }
  // The decimal form the stream writes for an int (and for a Z2 value, 0 or 1).
  template <typename Scalar>
  void putNumber(Scalar value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int>(value)).ptr;
    put(digits, static_cast<std::size_t>(end - digits));
  }
  void flush() {
    if (!m_text.empty()) m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    m_text.clear();
  }

 private:
  static constexpr std::size_t blockSize = std::size_t{1} << 20;
  std::ostream& m_out;
  std::string m_text;
};

// Writes the frame of a rows x cols matrix text; putRow(i, buffer) writes the entries of
// row i (0-based) separated by ",", without braces. Line ends are '\n' without a flush.
template <typename PutRow>
void writeMatrixText(std::ostream& out, int rows, int cols, PutRow&& putRow) {
  TextBuffer text(out);
  text.put('{');
  if (cols > 0 && rows > 0) {
    if (rows > 1) text.put('\n');
    for (int i = 0; i < rows; ++i) {
      if (i > 0) text.put(",\n", 2);
      text.put('{');
      putRow(i, text);
      text.put('}');
    }
    if (rows > 1) text.put('\n');
  }
  text.put('}');
  text.flush();
}

}  // namespace detail

template <typename Scalar>
std::ostream& operator<<(std::ostream& out, const Vector<Scalar>& v) {
  detail::writeRow(out, v.data(), v.length());
  return out;
}

template <typename Scalar, int kRows, int kCols>
std::ostream& operator<<(std::ostream& out, const Matrix<Scalar, kRows, kCols>& m) {
  const int cols = m.numberOfColumns();
  detail::writeMatrixText(out, m.numberOfRows(), cols, [&m, cols](int i, detail::TextBuffer& text) {
    const Scalar* row = m.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(cols);
    for (int k = 0; k < cols; ++k) {
      if (k > 0) text.put(',');
      text.putNumber(row[k]);
    }
  });
  return out;
}

template <typename Scalar>
std::istream& operator>>(std::istream& in, Vector<Scalar>& v) {
  std::vector<Scalar> entries;
  detail::readVectorEntries(in, entries);
  v.resize(static_cast<int>(entries.size()));
  for (int k = 0; k < v.length(); ++k) v[k] = entries[static_cast<std::size_t>(k)];
  if (in.eof()) throw MatrixTextFailure("EOF encountered when reading a vector");
  return in;
}

template <typename Scalar, int kRows, int kCols>
std::istream& operator>>(std::istream& in, Matrix<Scalar, kRows, kCols>& m) {
  std::vector<Scalar> entries;  // all rows, row-major
  int width = 0;
  const int rows = detail::readMatrixRows<Scalar>(in, [&](const std::vector<Scalar>& row) {
    width = static_cast<int>(row.size());
    entries.insert(entries.end(), row.begin(), row.end());
  });
  if (m.numberOfRows() != rows || m.numberOfColumns() != width) m.resize(rows, width);
  for (std::size_t k = 0; k < entries.size(); ++k) m.data()[k] = entries[k];
  detail::failAtEndOfMatrixInput(in);
  return in;
}

}  // namespace vectalg
}  // namespace quorl

#endif
