#ifndef VORREL_PERSISTENCE_INTERVAL_SWEEP_H
#define VORREL_PERSISTENCE_INTERVAL_SWEEP_H

// Persistence intervals of a sequence of maps V_0 -> V_1 -> ... -> V_last (ranks over Q
// for integer matrices, mod 2 in the Z2 builds), found in one sweep over the levels
// instead of forming the composed maps.

#include <cstddef>
#include <vector>

#include "persistence/sparse_matrix.h"

// Adds the intervals of the maps from level k (generators[k] generators) to level k+1 to
// counts[i][j] (classes alive exactly at levels i..j) and returns how many there are. The
// maps come as their duals: duals[k], the transpose of map k, has a column for each
// generator of level k+1 and a row for each of level k.
//
// The sweep holds a basis of one level at a time, oldest birth first, whose vectors born at
// or before level i span the image of V_i. Its images in the next level are reduced in that
// order: an image is cleared at the pivots (last entries) of all earlier survivors, each
// survivor being zero at the pivots of those before it, so that eliminating them in their
// order brings in only pivots still to come. An image that reduces to zero ends its class
// at this level (the older classes live on), the others keep their births and, with the
// unit vectors of the rows that are no pivot (born at the next level), form the next basis.
// Reducing at every pivot, not only until the last entry is no pivot, keeps the integers
// small: on the integer maps of 3-D noise the survivors stay far inside 64 bits where the
// partial reduction passed them. Pivots other than the last entry (an entry +-1 first,
// or the entry in the sparsest row) brought more fill-in and larger integers. An image is
// reduced spread over a dense row (see DenseVector), so that an elimination costs the
// survivor's entries only. On several threads the levels run side by side: a level reduces
// the images of the basis that the one before has kept so far while that one goes on, and
// the images are made in parallel chunks, reduced ahead at the survivors known then and, by
// workers left idle, again at those published since.
//
// It runs down the dual maps (from the top level to the bottom), whose intervals are those
// of the maps read backwards; on the matrices of noisy images that cut
// the eliminations by a factor of 3 to 30 against an upward sweep. The generators keep their
// numbers, so that the eliminations lead by the highest: on 3-D noise that makes the sweep
// 1.3 (mod 2) to 4 (integers) times as fast as numbering from the last, which does better
// on 2-D noise, by less. Both choices only order the work.
//
// With `sideBySide` false the stages run one after the other on any number of threads:
// the survivors of at most one level are held besides the basis they come from, where side
// by side every level holds those the next has not reduced yet.
std::size_t addIntervals(const std::vector<PackedColumns>& duals, const std::vector<int>& generators,
                         std::vector<std::vector<int>>& counts, bool sideBySide = true);

// Whether addIntervals on levels of these generator counts runs its stages side by side
// (it may: `sideBySide` true) on the calling thread's loops.
bool sweepRunsSideBySide(const std::vector<int>& generators);

#endif
