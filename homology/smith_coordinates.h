#ifndef VORREL_HOMOLOGY_SMITH_COORDINATES_H
#define VORREL_HOMOLOGY_SMITH_COORDINATES_H

#include <type_traits>

#include "algebra/coefficients.h"
#include "algebra/matrix.h"
#include "algebra/smith.h"
#include "algebra/vector.h"
#include "algebra/z2_scalar.h"

namespace smith_coordinates_detail {

namespace va = quorl::vectalg;

// An integer cycle equal modulo 2 to `chain`: Z y for a solution y of Z y = chain modulo 2,
// Z the cycle basis; false when the chain is not in the span of Z modulo 2.
template <typename Scalar>
bool integerCycleModTwo(const va::Matrix<Scalar>& cycleBasis, const va::Vector<Scalar>& chain,
                        va::Vector<Scalar>& cycle) {
  const int rows = cycleBasis.numberOfRows(), columns = cycleBasis.numberOfColumns();
  va::Matrix<va::Z2Scalar> basisModTwo(rows, columns);
  va::Vector<va::Z2Scalar> chainModTwo(rows);
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= columns; ++j) basisModTwo(i, j) = va::Z2Scalar(static_cast<int>(cycleBasis(i, j)));
    chainModTwo(i) = va::Z2Scalar(static_cast<int>(chain(i)));
  }
  va::Vector<va::Z2Scalar> y;
  if (!va::solveIntegerSystem(basisModTwo, chainModTwo, y)) return false;
  va::Vector<Scalar> lift(columns);
  for (int j = 1; j <= columns; ++j) lift(j) = Scalar(static_cast<int>(y(j)));
  cycle = cycleBasis * lift;
  return true;
}

}  // namespace smith_coordinates_detail

// Coordinates of a cycle, given by its coefficients on the group's chain generators, in
// the group's Smith generators: solved against the whole cycle basis, so that a boundary
// part drops out, with torsion coordinates reduced by their orders. Where the matrices are
// Z2 matrices over integer algebra, a chain that is a cycle only modulo 2 is solved modulo 2
// against the cycle basis. Any other chain falls back to solving against the generator
// columns alone.
template <typename Group>
quorl::vectalg::Vector<typename Group::Scalar> smithGeneratorCoordinates(
    const Group& group, const quorl::vectalg::Vector<typename Group::Scalar>& chainCoordinates) {
  using Scalar = typename Group::Scalar;
  quorl::vectalg::Vector<Scalar> x;
  if (group.generatorCoordinates(chainCoordinates, x)) return x;
  if constexpr (Coefficients::z2Matrices && std::is_same_v<Scalar, int>) {
    quorl::vectalg::Vector<Scalar> cycle;
    if (smith_coordinates_detail::integerCycleModTwo(group.cycles.basis, chainCoordinates, cycle) &&
        group.generatorCoordinates(cycle, x))
      return x;
  }
  quorl::vectalg::solveIntegerSystem(group.generators, chainCoordinates, x);
  return x;
}

#endif
