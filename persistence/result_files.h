#ifndef VORREL_PERSISTENCE_RESULT_FILES_H
#define VORREL_PERSISTENCE_RESULT_FILES_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "algebra/coefficients.h"
#include "homology/packed_column_matrix.h"
#include "homology/sparse_column_matrix.h"

// Result and matrices files of the engine. Every failure throws a std::string naming the
// file, so that no result is lost without a message.

// The files that the run reads (one or two), which no result file may be: openForWriting
// refuses to truncate one of them under any name (a link, or a prefix that makes a result's
// name one of them). Set before any result file is opened, and not changed while one may
// be; the names are the caller's, which must outlive every result file's opening (they are
// not copied: an allocation made first thing moved the peak of later levels).
void protectInputFiles(const std::string& first, const std::string* second = nullptr);

// Opens for writing, truncated; refuses a protected input file.
std::ofstream openForWriting(const std::string& name);
std::ifstream openForReading(const std::string& name);
// Closes a file written by the engine and reports whether every write reached it.
void closeWritten(std::ofstream& out, const std::string& name);
// Writes the whole text in one operation.
void writeWholeFile(const std::string& name, const std::string& text);

// Bytes of the matrix text (algebra/matrix_text.h) of each of the first `count` matrices
// and a line end after it, counted from the stored entries without writing the text.
std::uint64_t matricesTextBytes(const std::vector<SparseColumnMatrix<Coefficients::Scalar>>& matrices, int count);
std::uint64_t matricesTextBytes(const std::vector<PackedColumnMatrix<Coefficients::Scalar>>& matrices, int count);

// Bytes that this process may still write to the file system holding the existing
// regular file `name`; the largest value for any other file or when that cannot be found
// out.
std::uint64_t freeBytesBeside(const std::string& name);

// Refuses, before `bytes` more are written to the open file `out` named `name`, when
// they do not fit on its file system, so that a run which cannot complete the file does
// not fill the disk first. The message ends with `remedy` when it is not empty.
void requireRoomFor(std::ofstream& out, const std::string& name, std::uint64_t bytes, const std::string& remedy);

// Makes requireRoomFor ask `query` in place of freeBytesBeside while the object lives, so
// that tests can run out of disk space.
class FreeBytesQueryOverride {
 public:
  using Query = std::uint64_t (*)(const std::string& name);
  explicit FreeBytesQueryOverride(Query query);
  FreeBytesQueryOverride(const FreeBytesQueryOverride&) = delete;
  FreeBytesQueryOverride& operator=(const FreeBytesQueryOverride&) = delete;
  ~FreeBytesQueryOverride();

 private:
  Query m_previous;
};

#endif
