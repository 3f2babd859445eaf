/*
 * Builds elementary cubes as vectors of interval codes, and derives their faces, dimension and
 * text form from those codes. An odd code marks a segment axis and an even one a point axis, so
 * most methods need only the lowest bit. Both boundary methods create faces through the face
 * constructor, and text input and output go through ElementaryInterval.
 */
#include "cubical/elementary_cube.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace {

// Corner 3 gives code 7, the segment [3,4]. maxEnd itself is refused because the upper end would
// lie beyond it.
int segmentCode(int lowerCorner) {
  if (lowerCorner < ElementaryInterval::minEnd || lowerCorner >= ElementaryInterval::maxEnd) {
    throw std::out_of_range("ElementaryCube: lower corner coordinate out of range");
  }
  return 2 * lowerCorner + 1;
}

}  // namespace

ElementaryCube::ElementaryCube(const int* lowerCorner, int n) : m_codes(lowerCorner, lowerCorner + n) {
  for (int& c : m_codes) c = segmentCode(c);
}

ElementaryCube::ElementaryCube(const std::vector<int>& lowerCorner)
    : ElementaryCube(lowerCorner.data(), static_cast<int>(lowerCorner.size())) {}

ElementaryCube::ElementaryCube(const int* lowerCorner, const bool* isSegment, int n)
    : m_codes(lowerCorner, lowerCorner + n) {
  // Going down from the segment code gives the point at the lower end: corner 4 yields 9 for [4,5]
  // and 8 for [4,4]. Point axes therefore get the same range check as segments.
  for (int i = 0; i < n; ++i) m_codes[i] = segmentCode(m_codes[i]) - (isSegment[i] ? 0 : 1);
}

ElementaryCube::ElementaryCube(const ElementaryCube& cube, int axis, bool upper) : m_codes(cube.m_codes) {
  m_codes[axis] = 2 * cube.lowerEnd(axis) + (upper ? 2 : 0);
}

int ElementaryCube::ownDim() const {
  return static_cast<int>(std::count_if(m_codes.begin(), m_codes.end(), [](int c) { return (c & 1) != 0; }));
}

// The sign flips only after a segment axis. For [0,1]x[0,1], axis 0 gives - lower and + upper, and
// axis 1 gives + lower and - upper.
void ElementaryCube::boundary(std::map<ElementaryCube, int>& chain) const {
  int sign = 1;
  for (int axis = 0; axis < embDim(); ++axis) {
    if ((m_codes[axis] & 1) == 0) continue;
    chain.emplace(ElementaryCube(*this, axis, false), -sign);
    chain.emplace(ElementaryCube(*this, axis, true), sign);
    sign = -sign;
  }
}

void ElementaryCube::boundary(std::vector<ElementaryCube>& faces) const {
  for (int axis = 0; axis < embDim(); ++axis) {
    if ((m_codes[axis] & 1) == 0) continue;
    faces.emplace_back(*this, axis, false);
    faces.emplace_back(*this, axis, true);
  }
}

std::ostream& operator<<(std::ostream& out, const ElementaryCube& cube) {
  for (int axis = 0; axis < cube.embDim(); ++axis) {
    if (axis > 0) out << 'x';
    out << cube.interval(axis);
  }
  return out;
}

std::istream& operator>>(std::istream& in, ElementaryCube& cube) {
  std::vector<int> codes;
  for (;;) {
    ElementaryInterval interval;
    in >> interval;
    codes.push_back(interval.code());
    char separator = ' ';
    in >> separator;
    // At the end of the text the extraction finds no separator and sets eof, so there is nothing
    // to put back.
    if (in.eof()) break;
    if (separator != 'x') {
      in.putback(separator);
      break;
    }
  }
  cube.m_codes = std::move(codes);
  return in;
}
