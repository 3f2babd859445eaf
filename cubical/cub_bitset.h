#ifndef VORREL_CUBICAL_CUB_BITSET_H
#define VORREL_CUBICAL_CUB_BITSET_H

// The full-cube set of dimension 2 or 3 that the persistence engine works on: an
// EuclBitSetT with an empty collar and the shave by the acyclic-configuration table.

#include <cstdint>

#include "cubical/acyclic_configs.h"
#include "cubical/bitmap.h"
#include "cubical/eucl_bitset.h"

template <int dim>
class CubBitSet : public EuclBitSetT<BitmapT, dim> {
  static_assert(dim == 2 || dim == 3, "CubBitSet is defined for dimensions 2 and 3");
  using Base = EuclBitSetT<BitmapT, dim>;

 public:
  using Word = typename Base::Word;
  using PixelIt = typename Base::PixelIt;

  using Base::Base;

  // Grows every axis by 2 (axis 0 from actualWidth0) and moves every cube by +1 on every
  // axis, so that an empty layer surrounds the set. When the new bitmap cannot be built
  // the set is unchanged.
  void addEmptyCollar();

  // One pass over the bits in word order: clears at once every cube that is not in `keep`
  // and whose configuration, with the removals made so far, is acyclic. `keep` has this
  // set's geometry; every set cube has its whole neighbourhood inside the box (as after
  // addEmptyCollar). In 3-D the table is unpacked on first use; the plane's is built in.
  CubBitSet& shave(const CubBitSet& keep);

  // The table bit of the configuration, in this set, of the neighbours of the cube at
  // `cube`'s position (an iterator of this set or of one of the same geometry), whose
  // neighbourhood lies inside the box.
  bool isAcyclicConfig(const PixelIt& cube) const;

 private:
  // Window code of the cube at bit `bit` of `centre`: bit (dx+1) + 3(dy+1) + 9(dz+1) is the
  // pixel at that offset (in dimension 2, bit (dx+1) + 3(dy+1)).
  std::uint32_t windowCode(const Word* centre, int bit) const;
  // The 3-D table, unpacked on the first call; null in dimension 2.
  static const unsigned char* configTable();
  // The table bit of a window code.
  static bool configBit(const unsigned char* table, std::uint32_t window);
};

extern template class CubBitSet<2>;
extern template class CubBitSet<3>;

#endif
