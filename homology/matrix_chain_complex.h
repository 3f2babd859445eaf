#ifndef VORREL_HOMOLOGY_MATRIX_CHAIN_COMPLEX_H
#define VORREL_HOMOLOGY_MATRIX_CHAIN_COMPLEX_H

#include <algorithm>
#include <vector>

#include "algebra/coefficients.h"
#include "algebra/matrix.h"

// The generators of one dimension of a complex, in ascending order; generator k
// (0-based) is row or column k + 1 of the boundary matrices.
// The index is the sorted vector itself (binary search), so a basis can be copied freely.
template <typename G>
struct GeneratorBasis {
  std::vector<G> cells;
  int rank = 0;

  // 0-based index of g, -1 when g is not a generator.
  int indexOf(const G& g) const {
    auto it = std::lower_bound(cells.begin(), cells.end(), g);
    return it != cells.end() && *it == g ? static_cast<int>(it - cells.begin()) : -1;
  }
};

// The boundary map from dimension d (columns: domain) to d - 1 (rows: codomain).
template <typename G>
struct BoundaryMatrix {
  const GeneratorBasis<G>* domain = nullptr;
  const GeneratorBasis<G>* codomain = nullptr;
  quorl::vectalg::Matrix<Coefficients::Scalar> matrix;
};

// A complex in matrix form. Never copied: its boundary matrices point to its bases.
template <typename G>
struct MatrixChainComplex {
  int topDim = -1;
  std::vector<GeneratorBasis<G>> bases;               // dimension 0 .. topDim
  std::vector<BoundaryMatrix<G>> boundaryMatrices;    // entry 0 empty

  MatrixChainComplex() = default;
  MatrixChainComplex(const MatrixChainComplex&) = delete;
  MatrixChainComplex& operator=(const MatrixChainComplex&) = delete;
};

#endif
