#ifndef VORREL_ALGEBRA_STREAM_READS_H
#define VORREL_ALGEBRA_STREAM_READS_H

// Reads of single characters and decimal ints that take them from the stream's buffer
// directly (sgetc, sbumpc: inline while the buffer holds characters) and leave the stream,
// its state and the characters taken, as in.get(ch), in.peek(), in >> std::ws and
// in >> value do in the classic locale with the default format flags (the readers' own
// streams). Those construct a sentry per call and parse numbers through the locale's
// facets: the stored matrices of noisy images are gigabytes of text, which they read at
// about 110 MB/s, a third of it in the sentries alone.

#include <climits>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

namespace quorl {
namespace vectalg {
namespace streamreads {

// The white space of the classic locale.
inline bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What a sentry does first: a stream that is not good fails; otherwise the tied stream is
// flushed.
inline bool begin(std::istream& in) {
  if (!in.good()) {
    in.setstate(std::ios_base::failbit);
    return false;
  }
  if (std::ostream* tied = in.tie()) tied->flush();
  return true;
}

// As in.get(ch): true with the character taken; at the end of the input eofbit and failbit.
inline bool get(std::istream& in, char& ch) {
  if (!begin(in)) return false;
  const int c = in.rdbuf()->sbumpc();
  if (c == std::char_traits<char>::eof()) {
    in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return false;
  }
  ch = std::char_traits<char>::to_char_type(c);
  return true;
}

// As in.peek(): the next character, not taken; at the end of the input eof() with eofbit.
inline int peek(std::istream& in) {
  if (!begin(in)) return std::char_traits<char>::eof();
  const int c = in.rdbuf()->sgetc();
  if (c == std::char_traits<char>::eof()) in.setstate(std::ios_base::eofbit);
  return c;
}

// As in >> std::ws: takes white space; at the end of the input eofbit alone.
inline void skipSpace(std::istream& in) {
  if (!begin(in)) return;
  std::streambuf& buffer = *in.rdbuf();
  int c = buffer.sgetc();
  while (c != std::char_traits<char>::eof() && isSpace(c)) c = buffer.snextc();
  if (c == std::char_traits<char>::eof()) in.setstate(std::ios_base::eofbit);
}

// As in >> value for an int: white space, an optional sign, then every decimal digit that
// follows are taken. No digit, or a number beyond the int range, fails (the sign and the
// digits are taken all the same); the end of the input sets eofbit (and failbit when no
// number was read before it). value is set only when the read succeeds.
inline bool readInt(std::istream& in, int& value) {
  if (!begin(in)) return false;
  std::streambuf& buffer = *in.rdbuf();
  constexpr int eof = std::char_traits<char>::eof();
  int c = buffer.sgetc();
  while (c != eof && isSpace(c)) c = buffer.snextc();
  if (c == eof) {
    in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return false;
  }
  const bool negative = c == '-';
  if (negative || c == '+') c = buffer.snextc();
  // The magnitude, held at the first value beyond the range: every digit is taken anyway.
  constexpr unsigned long long beyond = static_cast<unsigned long long>(INT_MAX) + 2;
  unsigned long long magnitude = 0;
  bool digits = false;
  while (c >= '0' && c <= '9') {
    digits = true;
    if (magnitude < beyond) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    c = buffer.snextc();
  }
  std::ios_base::iostate state = c == eof ? std::ios_base::eofbit : std::ios_base::goodbit;
  const unsigned long long limit = negative ? beyond - 1 : beyond - 2;
  if (!digits || magnitude > limit) state |= std::ios_base::failbit;
  if (state != std::ios_base::goodbit) in.setstate(state);
  if ((state & std::ios_base::failbit) != 0) return false;
  value = negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

}  // namespace streamreads
}  // namespace vectalg
}  // namespace quorl

#endif
