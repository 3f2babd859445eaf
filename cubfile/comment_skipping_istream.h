#ifndef VORREL_CUBFILE_COMMENT_SKIPPING_ISTREAM_H
#define VORREL_CUBFILE_COMMENT_SKIPPING_ISTREAM_H

#include <istream>

#include "cubical/elementary_cube.h"

// A view of an input stream whose character extraction skips white space and comments
// (from ';', '#' or '%' up to and including the next line feed). Numbers and cube sets
// are read from the wrapped stream unfiltered. Position, flags and errors are the
// wrapped stream's own.
class CommentSkippingIstream {
 public:
  explicit CommentSkippingIstream(std::istream& in) : m_in(in) {}
  std::istream& stream() const { return m_in; }

 private:
  std::istream& m_in;
};

// Stores the next significant character. At the end of the input (or on a failed
// stream) the character keeps its value; when the input ends inside a comment it becomes
// ' '; the stream is then failed.
CommentSkippingIstream& operator>>(CommentSkippingIstream& in, char& c);

// The formatted int extraction of the wrapped stream (no comments skipped); on failure
// the int keeps its value and the stream is failed.
CommentSkippingIstream& operator>>(CommentSkippingIstream& in, int& value);

// The cube-set text reader on the wrapped stream; its exceptions pass through.
CommentSkippingIstream& operator>>(CommentSkippingIstream& in, RepSet<ElementaryCube>& set);

#endif
