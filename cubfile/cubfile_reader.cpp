#include "cubfile/cubfile_reader.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cubfile/comment_skipping_istream.h"
#include "cubical/elementary_cube.h"
#include "run/exceptions.h"
#include "run/message_builder.h"

namespace {

constexpr int progressInterval = 100000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void throwUnreadableNumber(int line) {
  std::string message;
  message << "Malformed, missing or out-of-range number on line " << line << " when reading a cubfile!";
  throw std::runtime_error(message);
}

// Puts back a character that was read; a failed read leaves nothing to put back.
void putBackRead(std::istream& stream, char c) {
  if (stream) stream.putback(c);
}

// Builds the set from full cubes and installs it in `set`.
template <int dim>
void installImport(EuclBitSetT<BitmapT, dim>& set, const RepSet<ElementaryCube>& cubes) {
  EuclBitSetT<BitmapT, dim> imported(cubes);
  set.swap(imported);
}

template <int dim>
void readRepSetForm(CommentSkippingIstream& in, EuclBitSetT<BitmapT, dim>& set) {
  RepSet<ElementaryCube> cubes;
  in >> cubes;
  const int embDim = cubes.elements.empty() ? 0 : cubes.elements.begin()->embDim();
  if (embDim != dim) {
    throw EmbDimException(
        "operator>>(istream&,EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube): incorrect embedding dimension");
  }
  installImport(set, cubes);
}

// Parses the numbers at the start of a line, keeping the first dim of them in
// `corner`, and returns how many there are: after each number the next non-blank
// character must be a digit for the list to go on.
template <int dim>
int leadingNumbers(const std::string& line, std::array<int, dim>& corner, int lineNumber) {
  int count = 0;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == line.size() || !isDigit(line[i])) return count;
    long long value = 0;
    for (; i < line.size() && isDigit(line[i]); ++i) {
      value = value * 10 + (line[i] - '0');
      if (value > INT_MAX) throwUnreadableNumber(lineNumber);
    }
    if (count < dim) corner[count] = static_cast<int>(value);
    ++count;
  }
}

// One lower corner per line, up to the end of the input or the first line whose first
// significant character is not a digit (that character is consumed). Lines are read
// whole, whatever their length.
template <int dim>
void readLineForm(CommentSkippingIstream& in, EuclBitSetT<BitmapT, dim>& set) {
  std::istream& stream = in.stream();
  RepSet<ElementaryCube> cubes;
  std::string line;
  std::array<int, dim> corner{};
  int lineNumber = 0;
  char c = ' ';
  for (;;) {
    in >> c;
    if (!stream || !isDigit(c)) break;
    stream.putback(c);
    std::getline(stream, line);
    ++lineNumber;
    const int count = leadingNumbers<dim>(line, corner, lineNumber);
    if (count != dim) {
      std::string message;
      message << "Found box of dimension " << count << " different from expected " << dim << " when reading a cubfile!";
      throw EmbDimException(message);
    }
    cubes.elements.insert(ElementaryCube(corner.data(), dim));
  }
  installImport(set, cubes);
}

// The tuple form: optional headers, then "(x0,...,x(dim-1))" per cube. Without a box
// header a first pass finds the bounding box and the second pass, after seeking back
// to the start, sets the pixels; no list of tuples is kept.
template <int dim>
class TupleFormReader {
 public:
  using Set = EuclBitSetT<BitmapT, dim>;

  TupleFormReader(std::istream& stream, std::streampos start) : m_stream(stream), m_in(stream), m_start(start) {}

  void read(Set& set, char first) {
    readHeaders(first);
    if (m_boxNeeded) scanBoundingBox();
    Set fresh(m_boxSizes.data(), true);
    set.swap(fresh);
    readTuples(set);
  }

 private:
  // Reads characters up to the first digit after a header letter and puts the digit back.
  void skipToNumber(char letter) {
    char c = ' ';
    do {
      m_in >> c;
      if (!m_stream) {
        std::string message;
        message << "End of the input after '" << letter << "' when reading a cubfile!";
        throw std::runtime_error(message);
      }
    } while (!isDigit(c));
    m_stream.putback(c);
  }

  int readHeaderNumber() {
    int value = 0;
    m_in >> value;
    if (!m_stream) throwUnreadableNumber(m_line + 1);
    return value;
  }

  // The dimension header "d ... n" and, directly after it, the box header "b ... s0 s1 ...".
  void readHeaders(char first) {
    if (first != 'd') return;
    skipToNumber('d');
    const int declared = readHeaderNumber();
    if (declared != dim) {
      std::string message;
      message << "Declared dimension is " << declared << " but must be " << dim << "! \n";
      throw EmbDimException(message);
    }
    ++m_line;
    m_count = dim;

    char c = ' ';
    m_in >> c;
    if (!m_stream) return;
    if (c != 'b') {
      m_stream.putback(c);
      return;
    }
    skipToNumber('b');
    for (int i = 0; i < dim; ++i) {
      m_boxSizes[i] = readHeaderNumber();
      if (m_boxSizes[i] < 0) {
        std::string message;
        message << "Negative box size " << m_boxSizes[i] << " on line " << m_line + 1 << " when reading a cubfile!";
        throw std::runtime_error(message);
      }
      m_boxMin[i] = 0;
    }
    ++m_line;
    m_boxNeeded = false;
  }

  // Skips everything up to the first "(" and puts it back; false at the end of the input.
  bool skipToFirstTuple() {
    char c = ' ';
    do {
      m_in >> c;
    } while (m_stream && c != '(');
    putBackRead(m_stream, c);
    return static_cast<bool>(m_stream);
  }

  // The first tuple fixes the number of coordinates; values followed by anything but
  // "," or ")" are not counted.
  void readFirstTuple(std::array<long long, dim>& low, std::array<long long, dim>& high) {
    const char* const noClosing =
        "operator>>: No closing ) found when trying to determine the dimension in a list of cubes!";
    char c = ' ';
    m_in >> c;  // the "(" put back
    ++m_line;
    std::vector<int> values;
    do {
      int x = 0;
      m_in >> x;
      if (m_stream.eof()) throw std::runtime_error(noClosing);
      if (!m_stream) throwUnreadableNumber(m_line);
      m_in >> c;
      if (!m_stream) throw std::runtime_error(noClosing);
      if (c == ',' || c == ')') values.push_back(x);
    } while (c != ')');
    m_count = static_cast<unsigned>(values.size());
    if (m_count != static_cast<unsigned>(dim)) {
      std::string message;
      message << "Found box of dimension " << m_count << " but " << dim << " expected!";
      throw EmbDimException(message);
    }
    for (int i = 0; i < dim; ++i) low[i] = high[i] = values[i];
  }

  // Reads the values of a tuple after its "(", handing value j (j < count) to `take`.
  // The end of the input inside the tuple counts as a tuple of the wrong dimension.
  template <typename Take>
  void readTupleValues(const char* when, Take take) {
    const auto wrongDimension = [this, when]() {
      std::string message;
      message << "Found box of dimension different from " << m_count << " on line " << m_line << when;
      throw EmbDimException(message);
    };
    for (unsigned j = 0;;) {
      int x = 0;
      m_in >> x;
      if (!m_stream) {
        if (m_stream.eof()) wrongDimension();
        throwUnreadableNumber(m_line);
      }
      if (j < m_count) take(j, x);
      char c = ' ';
      m_in >> c;
      if (!m_stream) wrongDimension();
      ++j;
      if (c == ')' && j == m_count) return;
      if (c == ')' || j >= m_count) wrongDimension();
      if (c != ',') {
        std::string message;
        message << "Got '" << c << "' on line " << m_line << " and ',' or ')' expected" << when;
        throw std::runtime_error(message);
      }
    }
  }

  // Reads "(" where a tuple begins; false at the end of the input.
  bool readTupleOpening() {
    char c = ' ';
    m_in >> c;
    if (!m_stream) return false;
    if (c != '(') {
      std::string message;
      message << "Got '" << c << "' on line " << m_line << " and '(' expected when reading a cubfile!";
      throw std::runtime_error(message);
    }
    return true;
  }

  void scanBoundingBox() {
    if (!skipToFirstTuple()) {
      throw std::runtime_error(
          "operator>>: No opening ( found when trying to determine the dimension in a list of cubes!");
    }
    if (m_start == std::streampos(-1)) throwCannotRewind();
    std::array<long long, dim> low{}, high{};
    readFirstTuple(low, high);
    while (readTupleOpening()) {
      ++m_line;
      readTupleValues(" when determining the bounding box of a cubfile!", [&low, &high](unsigned j, int x) {
        if (x < low[j]) low[j] = x;
        if (x > high[j]) high[j] = x;
      });
    }
    for (int i = 0; i < dim; ++i) {
      const long long size = high[i] - low[i] + 1;
      if (size > INT_MAX) {
        std::string message;
        message << "Bounding box of size " << size << " along axis " << i << " is too large in a cubfile!";
        throw std::runtime_error(message);
      }
      m_boxSizes[i] = static_cast<int>(size);
      m_boxMin[i] = static_cast<int>(low[i]);
    }
    m_stream.clear();
    m_stream.seekg(m_start);
    if (!m_stream) throwCannotRewind();
    m_line = 0;
  }

  [[noreturn]] static void throwCannotRewind() {
    throw std::runtime_error(
        "operator>>: Cannot seek back to the start of a cubfile without a box header to read it a second time!");
  }

  void readTuples(Set& set) {
    if (!skipToFirstTuple()) return;
    const std::int64_t* const stride = set.getStride();
    BitmapT::Word* const words = set.words();
    int tuples = 0;
    for (;;) {
      ++m_line;
      if (!readTupleOpening()) return;
      std::array<int, dim> pixel{};
      readTupleValues(" when reading a cubfile!", [this, &pixel](unsigned j, int x) {
        const long long shifted = static_cast<long long>(x) - m_boxMin[j];
        if (shifted < 0 || shifted >= m_boxSizes[j]) {
          std::string message;
          message << "operator>>: Coordinate " << shifted << " on line " << m_line
                  << " is out of the provided bounding box!";
          throw std::runtime_error(message);
        }
        pixel[j] = static_cast<int>(shifted);
      });
      std::int64_t word = pixel[0] >> 5;
      for (int i = 1; i < dim; ++i) word += stride[i] * pixel[i];
      words[word] |= BitmapT::Word{1} << (pixel[0] & 31);
      if (++tuples % progressInterval == 0) {
        std::cout << "Read " << tuples / progressInterval << " * " << progressInterval << " bytes \n";
      }
    }
  }

  std::istream& m_stream;
  CommentSkippingIstream m_in;
  const std::streampos m_start;
  int m_line = 0;         // counts header elements and tuples, not lines of text
  unsigned m_count = 0;   // coordinates per tuple
  bool m_boxNeeded = true;
  std::array<int, dim> m_boxSizes{};
  std::array<int, dim> m_boxMin{};
};

}  // namespace

template <int dim>
std::istream& operator>>(std::istream& stream, EuclBitSetT<BitmapT, dim>& set) {
  if (stream.eof()) throw std::runtime_error("cubfile seems to be empty!");
  const std::streampos start = stream.tellg();
  set.clear();
  CommentSkippingIstream in(stream);
  char first = ' ';
  in >> first;
  putBackRead(stream, first);
  if (first == '{') {
    readRepSetForm(in, set);
  } else if (isDigit(first)) {
    readLineForm(in, set);
  } else {
    TupleFormReader<dim>(stream, start).read(set, first);
  }
  return stream;
}

#define VORREL_INSTANTIATE_CUBFILE_READER(dim) \
  template std::istream& operator>>(std::istream&, EuclBitSetT<BitmapT, dim>&);
VORREL_INSTANTIATE_CUBFILE_READER(2)
VORREL_INSTANTIATE_CUBFILE_READER(3)
VORREL_INSTANTIATE_CUBFILE_READER(4)
VORREL_INSTANTIATE_CUBFILE_READER(5)
VORREL_INSTANTIATE_CUBFILE_READER(6)
VORREL_INSTANTIATE_CUBFILE_READER(7)
VORREL_INSTANTIATE_CUBFILE_READER(8)
VORREL_INSTANTIATE_CUBFILE_READER(9)
VORREL_INSTANTIATE_CUBFILE_READER(10)
VORREL_INSTANTIATE_CUBFILE_READER(11)
VORREL_INSTANTIATE_CUBFILE_READER(12)
VORREL_INSTANTIATE_CUBFILE_READER(13)
VORREL_INSTANTIATE_CUBFILE_READER(14)
#undef VORREL_INSTANTIATE_CUBFILE_READER
