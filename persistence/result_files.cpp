#include "persistence/result_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>

#include "run/message_builder.h"
#include "run/platform.h"

namespace {
const std::string* protectedInputs[2] = {};
}

void protectInputFiles(const std::string& first, const std::string* second) {
  protectedInputs[0] = &first;
  protectedInputs[1] = second;
}

std::ofstream openForWriting(const std::string& name) {
  for (const std::string* input : protectedInputs) {
    if (input == nullptr || !sameExistingFile(*input, name)) continue;
    std::string message;
    message << "Input file " << *input << " is the result file " << name << ", which the run would overwrite";
    throw message;
  }
  std::ofstream out(name, std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    std::string message;
    message << "File " << name << " cannot be opened for writing";
    throw message;
  }
  return out;
}

std::ifstream openForReading(const std::string& name) {
  std::ifstream in(name);
  if (!in.is_open()) {
    std::string message;
    message << "File " << name << " cannot be opened for reading";
    throw message;
  }
  return in;
}

void closeWritten(std::ofstream& out, const std::string& name) {
  // Closing flushes the buffer, so a full disk may show only here; failures of earlier writes are
  // still set as well.
  out.close();
  if (out.fail()) {
    std::string message;
    message << "Writing file " << name << " failed";
    throw message;
  }
}

void writeWholeFile(const std::string& name, const std::string& text) {
  std::ofstream out = openForWriting(name);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  closeWritten(out, name);
}

namespace {

// Characters of the decimal text of a matrix entry, a minus sign included.
unsigned decimalLength(int value) {
  unsigned length = value < 0 ? 2 : 1;
  for (long long rest = value < 0 ? -static_cast<long long>(value) : value; rest >= 10; rest /= 10) ++length;
  return length;
}

FreeBytesQueryOverride::Query freeBytesQuery = freeBytesBeside;

template <typename Matrix>
std::uint64_t textBytesOf(const std::vector<Matrix>& matrices, int count) {
  std::uint64_t bytes = 0;
  for (int k = 0; k < count; ++k) {
    const auto& m = matrices[static_cast<std::size_t>(k)];
    bytes += 3;  // "{", "}" and the line end
    const std::uint64_t rows = static_cast<std::uint64_t>(m.numberOfRows());
    const std::uint64_t cols = static_cast<std::uint64_t>(m.numberOfColumns());
    if (rows == 0 || cols == 0) continue;
    // A line end after "{" and before "}" when there are two rows or more, ",\n" between
    // rows, each row's braces, and its cols entries and cols - 1 commas.
    bytes += (rows > 1 ? 2 : 0) + 2 * (rows - 1) + 2 * rows + rows * (2 * cols - 1);
    // A zero entry takes one character; every stored entry may take more.
    for (int c = 0; c < m.numberOfColumns(); ++c)
      for (const auto& e : m.column(c)) bytes += decimalLength(static_cast<int>(e.value)) - 1;
  }
  return bytes;
}

}  // namespace

std::uint64_t matricesTextBytes(const std::vector<SparseColumnMatrix<Coefficients::Scalar>>& matrices, int count) {
  return textBytesOf(matrices, count);
}

std::uint64_t matricesTextBytes(const std::vector<PackedColumnMatrix<Coefficients::Scalar>>& matrices, int count) {
  return textBytesOf(matrices, count);
}

std::uint64_t freeBytesBeside(const std::string& name) {
  // A device or a pipe (a link to /dev/null, say) takes what is written without a disk.
  struct stat file;
  if (stat(name.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return UINT64_MAX;
  struct statvfs stats;
  if (statvfs(name.c_str(), &stats) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(stats.f_bavail) * static_cast<std::uint64_t>(stats.f_frsize);
}

FreeBytesQueryOverride::FreeBytesQueryOverride(Query query) : m_previous(freeBytesQuery) { freeBytesQuery = query; }

FreeBytesQueryOverride::~FreeBytesQueryOverride() { freeBytesQuery = m_previous; }

void requireRoomFor(std::ofstream& out, const std::string& name, std::uint64_t bytes, const std::string& remedy) {
  out.flush();  // what the stream holds counts as written
  const std::uint64_t available = freeBytesQuery(name);
  if (bytes <= available) return;
  std::string message;
  message << "File " << name << " needs " << bytes << " more bytes, but its file system has " << available
          << " bytes free";
  if (!remedy.empty()) message << "; " << remedy;
  throw message;
}
