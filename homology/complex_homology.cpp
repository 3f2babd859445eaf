/*
 * Supplies the two template instantiations that the header's extern declarations leave for the
 * linker to find.
 */
#include "homology/complex_homology.h"

template CRef<ComplexHomology<MatrixChainComplex<PackedCell<2>>>> homologyBySmithForm(
    const CRef<MatrixChainComplex<PackedCell<2>>>&);
template CRef<ComplexHomology<MatrixChainComplex<PackedCell<3>>>> homologyBySmithForm(
    const CRef<MatrixChainComplex<PackedCell<3>>>&);
