#ifndef VORREL_HOMOLOGY_COMPLEX_HOMOLOGY_IMPL_H
#define VORREL_HOMOLOGY_COMPLEX_HOMOLOGY_IMPL_H

// Template definitions of homology/complex_homology.h.

template <typename BasisT, typename MatrixT>
template <typename ChainT>
void HomologyGroup<BasisT, MatrixT>::generatorChains(std::vector<ChainT>& chains,
                                                     std::vector<int>& orderList) const {
  for (int i = 1; i <= generators.numberOfColumns(); ++i) {
    ChainT chain;
    for (int j = 1; j <= generators.numberOfRows(); ++j) {
      const Scalar entry = generators(j, i);
      // Rows follow the ascending cells, so every entry goes last.
      if (entry != Scalar(0)) chain.append(chainGroup->cells[static_cast<std::size_t>(j - 1)], entry);
    }
    chains.push_back(std::move(chain));
    orderList.push_back(i <= orders.length() ? static_cast<int>(orders(i)) : 0);
  }
}

template <typename BasisT, typename MatrixT>
template <typename ChainT>
auto HomologyGroup<BasisT, MatrixT>::chainCoordinates(const ChainT& chain) const -> VectorT {
  VectorT coordinates(chainGroup->rank);
  for (const auto& entry : chain) {
    const int index = chainGroup->indexOf(entry.first);
    if (index >= 0) coordinates[index] = entry.second;
  }
  return coordinates;
}

template <typename BasisT, typename MatrixT>
bool HomologyGroup<BasisT, MatrixT>::generatorCoordinates(const VectorT& chainCoordinates,
                                                          VectorT& out) const {
  const VectorT test = cycleTest * chainCoordinates;
  for (int i = 1; i <= test.length(); ++i) {
    if (test(i) != Scalar(0)) {
      out.resize(0);
      return false;
    }
  }
  out = generatorCoordinateMap * chainCoordinates;
  for (int i = 1; i <= orders.length(); ++i) out(i) = quorl::vectalg::reduceModulo(out(i), orders(i));
  return true;
}

template <typename ComplexT>
CRef<ComplexHomology<ComplexT>> homologyBySmithForm(const CRef<ComplexT>& ref) {
  using Homology = ComplexHomology<ComplexT>;
  using MatrixT = typename Homology::MatrixT;
  namespace va = quorl::vectalg;

  const ComplexT& complex = ref();
  CRef<Homology> result(new Homology);
  const int top = complex.topDim;
  if (top < 0) return result;

  // Per dimension: cycle basis Z, boundary basis B, and the rows of the echelon form's
  // Rinv that give a chain's cycle coordinates and test whether it is a cycle.
  std::vector<MatrixT> z(top + 1), b(top + 1), cycleCoordinates(top + 1), cycleTest(top + 1);
  for (int d = top; d >= 1; --d) {
    const MatrixT& boundary = complex.boundaryMatrices[static_cast<std::size_t>(d)].matrix;
    const int n = boundary.numberOfColumns();
    va::ColumnEchelon<typename MatrixT::ScalarType> e = va::columnEchelonDecomposition(boundary);
    z[d] = va::columnsOf(e.r, e.rank + 1, n);
    b[d - 1] = va::columnsOf(e.reduced, 1, e.rank);
    cycleCoordinates[d] = va::rowsOf(e.rInv, e.rank + 1, n);
    cycleTest[d] = va::rowsOf(e.rInv, 1, e.rank);
  }
  const int rank0 = complex.bases[0].rank;
  z[0] = MatrixT::identity(rank0);
  cycleCoordinates[0] = MatrixT::identity(rank0);
  cycleTest[0] = MatrixT(0, rank0);
  b[top] = MatrixT(complex.bases[static_cast<std::size_t>(top)].rank, 0);

  Homology& h = result();
  h.topDim = top;
  h.complex = ref;
  h.groups.resize(static_cast<std::size_t>(top + 1));
  for (int d = 0; d <= top; ++d) {
    auto& group = h.groups[static_cast<std::size_t>(d)];
    const auto* basis = &complex.bases[static_cast<std::size_t>(d)];
    group.chainGroup = basis;
    group.cycles.chainGroup = basis;
    group.boundaries.chainGroup = basis;
    // The boundaries' coordinates in the cycle basis are exact (Z's columns are a basis of
    // the cycles), so they equal the solutions of Z x = B that a Smith form of Z would give.
    va::Quotient<typename MatrixT::ScalarType> quotient =
        va::quotientByCoordinates(z[d], cycleCoordinates[d] * b[d]);
    group.rank = z[d].numberOfColumns() - b[d].numberOfColumns();
    group.generators = std::move(quotient.generators);
    group.orders = std::move(quotient.orders);
    group.generatorCoordinateMap = quotient.generatorCoordinates * cycleCoordinates[d];
    group.cycleTest = std::move(cycleTest[d]);
    group.cycles.basis = std::move(z[d]);
    group.boundaries.basis = std::move(b[d]);
  }
  return result;
}

#endif
