/*
 * Converts elementary intervals to and from bracketed text. Reading works on local values and sets
 * the code only after every check has passed.
 */
#include "cubical/elementary_interval.h"

#include <istream>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const ElementaryInterval& interval) {
  return out << '[' << interval.lowerEnd() << ',' << interval.upperEnd() << ']';
}

std::istream& operator>>(std::istream& in, ElementaryInterval& interval) {
  char c = ' ';
  if (!(in >> c) || c != '[') {
    throw IntervalReadFailure("ElementaryInterval::operator>>: Failed to read '['");
  }
  int lower = 0;
  in >> lower;  // a failure here leaves no character for the next extraction
  in >> c;
  if (c != ',' && c != ']') {
    throw IntervalReadFailure("ElementaryInterval::operator>>: Failed to read ',' or ']'");
  }
  int upper = lower;
  if (c == ',') {
    const bool readUpper = static_cast<bool>(in >> upper);
    // The sum is formed in long long because lower has not been range-checked yet and could be the
    // largest int.
    if (!readUpper || (upper != lower && static_cast<long long>(upper) != lower + 1LL)) {
      throw IntervalReadFailure("ElementaryInterval::operator>>: Non elementary interval found");
    }
    in >> c;
  }
  if (c != ']') {
    throw IntervalReadFailure("ElementaryInterval::operator>>: Failed to read ']'");
  }
  if (lower < ElementaryInterval::minEnd || upper > ElementaryInterval::maxEnd) {
    throw IntervalReadFailure("ElementaryInterval::operator>>: Interval end out of range");
  }
  // The ends are equal or differ by 1, so their sum is the code: [3,3] gives 6 and [3,4] gives 7.
  interval.m_code = lower + upper;
  return in;
}
