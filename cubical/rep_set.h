#ifndef VORREL_CUBICAL_REP_SET_H
#define VORREL_CUBICAL_REP_SET_H

#include <algorithm>
#include <istream>
#include <iterator>
#include <ostream>
#include <set>
#include <stdexcept>

#include "run/exceptions.h"

// An ordered set of distinct elements with set algebra and a text form in braces.
// Every element of a set of cubes has the same embedding dimension; the boxes take the
// number of axes from the first element.
template <typename ESET>
class RepSet {
 public:
  std::set<ESET> elements;

  RepSet& operator-=(const RepSet& other) {
    return eraseIf([&other](const ESET& e) { return other.contains(e); });
  }
  RepSet& operator*=(const RepSet& other) {
    return eraseIf([&other](const ESET& e) { return !other.contains(e); });
  }
  RepSet operator-(const RepSet& other) const { return RepSet(*this) -= other; }
  RepSet operator*(const RepSet& other) const { return RepSet(*this) *= other; }
  RepSet operator+(const RepSet& other) const {
    RepSet sum(*this);
    sum.elements.insert(other.elements.begin(), other.elements.end());
    return sum;
  }

  bool contains(const ESET& e) const { return elements.find(e) != elements.end(); }
  bool isSubsetOf(const RepSet& other) const {
    return std::all_of(elements.begin(), elements.end(), [&other](const ESET& e) { return other.contains(e); });
  }

  // The smallest box of grid vertices [lo, hi] holding every element; untouched when empty.
  void enclosingBox(int* lo, int* hi) const {
    box(lo, hi, [](const ESET& e, int axis) { return e.upperEnd(axis); });
  }
  // Per axis the smallest and largest lower end; untouched when empty.
  void boundingBox(int* lo, int* hi) const {
    box(lo, hi, [](const ESET& e, int axis) { return e.lowerEnd(axis); });
  }

 private:
  // Erasing while walking the set in order gives the same result as walking a copy,
  // also when `other` is this set itself.
  template <typename Predicate>
  RepSet& eraseIf(Predicate erase) {
    for (auto it = elements.begin(); it != elements.end();) {
      it = erase(*it) ? elements.erase(it) : std::next(it);
    }
    return *this;
  }

  template <typename HighEnd>
  void box(int* lo, int* hi, HighEnd highEnd) const {
    if (elements.empty()) return;
    const int n = elements.begin()->embDim();
    for (int i = 0; i < n; ++i) lo[i] = hi[i] = elements.begin()->lowerEnd(i);
    for (const ESET& e : elements) {
      for (int i = 0; i < n; ++i) {
        lo[i] = std::min(lo[i], e.lowerEnd(i));
        hi[i] = std::max(hi[i], highEnd(e, i));
      }
    }
  }
};

// "{", then one element per line behind two blanks, separated by ",", then "}".
// The text reads back with the reader below.
template <typename ESET>
std::ostream& operator<<(std::ostream& out, const RepSet<ESET>& set) {
  out << "{\n";
  for (auto it = set.elements.begin(); it != set.elements.end(); ++it) {
    if (it != set.elements.begin()) out << ',' << std::endl;
    out << "  " << *it;
  }
  if (!set.elements.empty()) out << std::endl;
  return out << "}\n";
}

// Reads "{" [element {"," element}] "}" and adds the elements to the set; white space
// may stand between all tokens. An extraction that finds no character leaves the
// character in hand unchanged.
template <typename ESET>
std::istream& operator>>(std::istream& in, RepSet<ESET>& set) {
  char c = ' ';
  in >> c;
  if (c != '{') {
    in.putback(c);
    throw std::runtime_error("operator>>(std::istream&,RepSet<ESET>&): '{' expected");
  }
  in >> c;
  if (c == '}') return in;
  in.putback(c);

  ESET element;
  in >> element;
  set.elements.insert(element);
  const int embDim = element.embDim();
  in >> c;
  while (c == ',') {
    in >> element;
    if (element.embDim() != embDim) {
      throw EmbDimException(
          "operator>>(std::istream&,RepSet<ESET>&): inconsistent embedding dimension found on input!");
    }
    set.elements.insert(element);
    in >> c;
  }
  if (c != '}') {
    in.putback(c);
    throw std::runtime_error("operator>>(std::istream&,RepSet<ESET>&): '}' or ',' expected");
  }
  return in;
}

#endif
