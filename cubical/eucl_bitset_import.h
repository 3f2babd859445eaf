#ifndef VORREL_CUBICAL_EUCL_BITSET_IMPORT_H
#define VORREL_CUBICAL_EUCL_BITSET_IMPORT_H

// Construction of an EuclBitSetT from a set of full elementary cubes.

#include <cstdint>

#include "cubical/elementary_cube.h"
#include "cubical/eucl_bitset.h"
#include "run/exceptions.h"

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>::EuclBitSetT(const RepSet<ElementaryCube>& cubes) : P_BitSet(0, false) {
  // Every cube is checked, not only the first: the box and the pixel walk read dim axes
  // of each cube.
  if (cubes.elements.empty()) {
    throw EmbDimException("EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube: incorrect embedding dimension");
  }
  for (const ElementaryCube& cube : cubes.elements) {
    if (cube.embDim() != dim) {
      throw EmbDimException(
          "EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube: incorrect embedding dimension");
    }
  }
  int lo[dim];
  int hi[dim];
  cubes.boundingBox(lo, hi);
  // Interval ends are bounded well inside int, so the sizes cannot overflow.
  for (int i = 0; i < dim; ++i) paddedBitWidth[i] = hi[i] - lo[i] + 1;
  build([](std::uint32_t length) { return P_BitSet(length, true); });

  for (const ElementaryCube& cube : cubes.elements) {
    if (cube.ownDim() != dim) {
      throw DimException("EuclBitSetT<P_BitSet,dim>::importRepSetOfElementaryCube: not a full elementary cube");
    }
    int pixel[dim];
    for (int i = 0; i < dim; ++i) pixel[i] = cube.lowerEnd(i) - lo[i];
    this->words()[wordOffset(pixel)] |= Word{1} << (pixel[0] & 31);
  }
}

#endif
