#ifndef VORREL_HOMOLOGY_COMPLEX_HOMOLOGY_H
#define VORREL_HOMOLOGY_COMPLEX_HOMOLOGY_H

// Homology of a chain complex in matrix form by the Smith normal form: per dimension a
// cycle basis, a boundary basis, the generators (torsion first, then free) with their
// orders, and the map from a cycle's chain coordinates to its generator coordinates.
//
// Templated over the matrix chain complex, which provides `topDim`, `bases` (one
// GeneratorBasis per dimension, with `cells` and `rank`) and `boundaryMatrices` (entry d
// holding `matrix`, the boundary map from dimension d to d - 1).

#include <type_traits>
#include <utility>
#include <vector>

#include "algebra/matrix.h"
#include "algebra/smith.h"
#include "homology/cref.h"
#include "homology/matrix_chain_complex.h"
#include "homology/packed_cell.h"

template <typename BasisT, typename MatrixT>
struct SubgroupBasis {
  const BasisT* chainGroup = nullptr;
  MatrixT basis;  // one column per basis vector, rows in the chain group's index order
};

template <typename BasisT, typename MatrixT>
struct HomologyGroup {
  using Scalar = typename MatrixT::ScalarType;
  using VectorT = quorl::vectalg::Vector<Scalar>;

  const BasisT* chainGroup = nullptr;
  SubgroupBasis<BasisT, MatrixT> cycles;
  SubgroupBasis<BasisT, MatrixT> boundaries;
  MatrixT generators;  // rank(d) rows; torsion generators first, then free ones
  VectorT orders;      // orders of the torsion generators, in column order
  int rank = 0;        // number of free generators

  // A chain c (coordinates in the chain group) is a cycle exactly when cycleTest * c = 0.
  MatrixT cycleTest;
  // Generator coordinates of a cycle c are generatorCoordinateMap * c, torsion coordinates
  // taken modulo their orders.
  MatrixT generatorCoordinateMap;

  int numberOfTorsionGenerators() const { return orders.length(); }

  // Appends one chain and one order (0 for a free generator) per generator column.
  template <typename ChainT>
  void generatorChains(std::vector<ChainT>& chains, std::vector<int>& orderList) const;

  // Coordinates of a chain in the chain group (index order); generators outside it are ignored.
  template <typename ChainT>
  VectorT chainCoordinates(const ChainT& chain) const;

  // Coordinates of a cycle in the generators, torsion coordinates reduced into
  // 0 .. order-1; false (and `out` empty) when the chain is not a cycle.
  bool generatorCoordinates(const VectorT& chainCoordinates, VectorT& out) const;
};

template <typename ComplexT>
struct ComplexHomology {
  using Basis = std::decay_t<decltype(std::declval<ComplexT>().bases[0])>;
  using MatrixT = std::decay_t<decltype(std::declval<ComplexT>().boundaryMatrices[0].matrix)>;
  using Group = HomologyGroup<Basis, MatrixT>;

  int topDim = -1;
  CRef<ComplexT> complex;
  std::vector<Group> groups;
};

template <typename ComplexT>
CRef<ComplexHomology<ComplexT>> homologyBySmithForm(const CRef<ComplexT>& ref);

#include "homology/complex_homology_impl.h"

// Instantiated once, in complex_homology.cpp, for the cell complexes of dimension 2 and 3.
extern template CRef<ComplexHomology<MatrixChainComplex<PackedCell<2>>>> homologyBySmithForm(
    const CRef<MatrixChainComplex<PackedCell<2>>>&);
extern template CRef<ComplexHomology<MatrixChainComplex<PackedCell<3>>>> homologyBySmithForm(
    const CRef<MatrixChainComplex<PackedCell<3>>>&);

#endif
