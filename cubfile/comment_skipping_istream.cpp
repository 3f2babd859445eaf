/*
 * Character extraction loops over the wrapped stream, dropping the rest of a line at each comment
 * opener, while the int and cube-set readers go straight to that stream.
 */
#include "cubfile/comment_skipping_istream.h"

#include <limits>

namespace {

bool opensComment(char c) { return c == ';' || c == '#' || c == '%'; }

}  // namespace

CommentSkippingIstream& operator>>(CommentSkippingIstream& in, char& c) {
  std::istream& stream = in.stream();
  char next = ' ';
  while (stream >> next) {
    if (!opensComment(next)) {
      c = next;
      return in;
    }
    stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    // At the end of the input ignore sets only eofbit, so failbit is added for callers that test
    // the stream.
    if (!stream.good()) {  // the input ended (or failed) inside the comment
      stream.setstate(std::ios_base::failbit);
      c = ' ';
      return in;
    }
  }
  return in;
}

CommentSkippingIstream& operator>>(CommentSkippingIstream& in, int& value) {
  int read = 0;
  // A failed extraction may write 0 or a limit to its target, hence the detour through `read`.
  if (in.stream() >> read) value = read;
  return in;
}

CommentSkippingIstream& operator>>(CommentSkippingIstream& in, RepSet<ElementaryCube>& set) {
  in.stream() >> set;
  return in;
}
