#ifndef VORREL_DRIVERS_PAIR_FINAL_SETS_H
#define VORREL_DRIVERS_PAIR_FINAL_SETS_H

#include "run/tee_stream.h"

// Registered (unshaved final) sets of both sides must be one and the same set: the same
// box and the same pixels, or the matching matrices would relate unrelated cells.
template <typename Set>
bool sameFinalSet(const Set& left, const Set& right) {
  for (int axis = 0; axis < left.getDim(); ++axis)
    if (left.getActualWidth(axis) != right.getActualWidth(axis)) return false;
  return left == right;
}

// Writes both cardinalities and throws when the two sets differ.
template <typename Set>
void requireCoincidingFinalSets(const Set& left, const Set& right) {
  if (sameFinalSet(left, right)) return;
  fcout << "Left: " << left.cardinality() << " cardinality\n";
  fcout << "Right: " << right.cardinality() << " cardinality\n";
  throw "Final left and right sets do not coincide";
}

#endif
