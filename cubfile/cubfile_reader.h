#ifndef VORREL_CUBFILE_CUBFILE_READER_H
#define VORREL_CUBFILE_CUBFILE_READER_H

// Reading a cube list ("cubfile") into a full-cube set of dimension 2 to 14. The first
// significant character chooses the form:
//   '{'      a cube set, e.g. {[0,1]x[2,3], [1,2]x[2,3]};
//   a digit  one lower corner per line, e.g. "0 2";
//   other    parenthesised lower corners, e.g. (0,2) (1,2), optionally after a dimension
//            header "d 2" and a box header "b 3 4" (with it the box starts at the origin).
// Comments run from ';', '#' or '%' to the end of the line wherever a single character
// is read, but not before a number. Without a box header the set spans the cubes'
// bounding box; the tuple form then reads the stream twice, so it must be seekable.
// Failures throw (std::runtime_error, EmbDimException, and the errors of the cube-set
// reader and of the import); the set is then left with its old geometry and no pixels,
// or, when the second pass of the tuple form fails, with the pixels read before.

#include <istream>

#include "cubical/bitmap.h"
#include "cubical/eucl_bitset.h"

template <int dim>
std::istream& operator>>(std::istream& in, EuclBitSetT<BitmapT, dim>& set);

#endif
