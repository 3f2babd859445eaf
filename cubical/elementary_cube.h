#ifndef VORREL_CUBICAL_ELEMENTARY_CUBE_H
#define VORREL_CUBICAL_ELEMENTARY_CUBE_H

// Elementary cubes of the doubled-coordinate grid and ordered sets of them.

#include <iosfwd>
#include <map>
#include <vector>

#include "cubical/elementary_interval.h"
#include "cubical/rep_set.h"

// A product of elementary intervals, one interval code per axis, axis 0 first.
class ElementaryCube {
 public:
  ElementaryCube() = default;

  // The full cube [x_i, x_i+1] on every axis. Throws std::out_of_range for a corner
  // coordinate outside [ElementaryInterval::minEnd, ElementaryInterval::maxEnd - 1].
  ElementaryCube(const int* lowerCorner, int n);
  explicit ElementaryCube(const std::vector<int>& lowerCorner);

  // [x_i, x_i+1] where isSegment[i] is true, [x_i, x_i] where it is false.
  ElementaryCube(const int* lowerCorner, const bool* isSegment, int n);

  // The cube with axis `axis` replaced by [a,a] (upper false) or [a+1,a+1] (upper true),
  // a being the cube's lower end on that axis.
  ElementaryCube(const ElementaryCube& cube, int axis, bool upper);

  ElementaryCube(const ElementaryCube&) = default;
  ElementaryCube(ElementaryCube&&) = default;
  ElementaryCube& operator=(const ElementaryCube&) = default;
  ElementaryCube& operator=(ElementaryCube&&) = default;

  int embDim() const { return static_cast<int>(m_codes.size()); }
  int code(int axis) const { return m_codes[axis]; }
  ElementaryInterval interval(int axis) const { return ElementaryInterval(m_codes[axis]); }
  int lowerEnd(int axis) const { return ElementaryInterval::lowerEndOf(m_codes[axis]); }
  int upperEnd(int axis) const { return lowerEnd(axis) + (m_codes[axis] & 1); }

  // The number of non-degenerate intervals.
  int ownDim() const;

  // Adds the boundary chain (lower face -s, upper face +s, s alternating over the segment
  // axes); faces already in the chain keep their coefficients.
  void boundary(std::map<ElementaryCube, int>& chain) const;
  // Appends the lower and then the upper face of every segment axis.
  void boundary(std::vector<ElementaryCube>& faces) const;

  // Lexicographic order of the codes.
  friend bool operator<(const ElementaryCube& a, const ElementaryCube& b) {
    return a.m_codes < b.m_codes;
  }
  friend bool operator==(const ElementaryCube& a, const ElementaryCube& b) {
    return a.m_codes == b.m_codes;
  }

  friend std::istream& operator>>(std::istream& in, ElementaryCube& cube);

 private:
  std::vector<int> m_codes;
};

// Writes the intervals joined by "x", e.g. [0,1]x[2,2]; a cube without axes writes nothing.
std::ostream& operator<<(std::ostream& out, const ElementaryCube& cube);

// Reads intervals joined by 'x' up to the first other character (put back) or the end
// of the input. Interval failures pass through and leave the cube unchanged.
std::istream& operator>>(std::istream& in, ElementaryCube& cube);

#endif
