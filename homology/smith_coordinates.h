#ifndef VORREL_HOMOLOGY_SMITH_COORDINATES_H
#define VORREL_HOMOLOGY_SMITH_COORDINATES_H

#include "algebra/smith.h"
#include "algebra/vector.h"

// Coordinates of a cycle, given by its coefficients on the group's chain generators, in
// the group's Smith generators: solved against the whole cycle basis, so that a boundary
// part drops out, with torsion coordinates reduced by their orders. A chain that is not a
// cycle falls back to solving against the generator columns alone.
template <typename Group>
quorl::vectalg::Vector<typename Group::Scalar> smithGeneratorCoordinates(
    const Group& group, const quorl::vectalg::Vector<typename Group::Scalar>& chainCoordinates) {
  quorl::vectalg::Vector<typename Group::Scalar> x;
  if (!group.generatorCoordinates(chainCoordinates, x))
    quorl::vectalg::solveIntegerSystem(group.generators, chainCoordinates, x);
  return x;
}

#endif
