#ifndef VORREL_PERSISTENCE_SPARSE_MATRIX_H
#define VORREL_PERSISTENCE_SPARSE_MATRIX_H

// Sparse vectors and column-sparse matrices of the interval computation. Matrix entries
// are the build's persistence scalar: int, or Z2 in both Z2 variants. The vectors of the
// sweep hold integers in 64 bits (Z2 as is); their sums and products are guarded: a result
// beyond the range of guarded_arithmetic.h throws PersistenceOverflow.

#include <cstddef>
#include <type_traits>
#include <vector>

#include "algebra/coefficients.h"
#include "homology/chain.h"

using PersistenceScalar = Coefficients::PersistenceScalar;
// An int-indexed chain with the persistence arithmetic.
using IndexChain = Chain<int, PersistenceScalar>;
// A matrix as one chain per column: column g holds the images of generator g (0-based keys).
using ColumnMatrix = std::vector<IndexChain>;

using SweepScalar = std::conditional_t<std::is_same_v<PersistenceScalar, int>, long long, PersistenceScalar>;
// A vector of the interval sweep.
using SweepChain = Chain<int, SweepScalar>;

// A matrix of the sweep, its columns one after the other in one array: column g is
// entries[starts[g]] .. entries[starts[g + 1] - 1], by rising row, every row below `rows`.
// One block instead of a chain per column: the images read columns in no order.
struct PackedColumns {
  int rows = 0;
  std::vector<std::size_t> starts = {0};
  std::vector<ChainEntry<int, PersistenceScalar>> entries;
};

// The image of `vector` under `matrix`: the sum of its columns weighted by the vector's
// entries. Several columns are summed in a dense accumulator of the calling thread, so that
// the work follows the terms and the distinct rows they hit.
SweepChain imageOf(const PackedColumns& matrix, const SweepChain& vector);

// row = a * row + b * other, erasing entries that become 0; with `dropLast`, the last
// entries of both (which the caller knows to cancel) are left out. The merge is built in
// `scratch`, which then takes the old row's storage, so repeated calls allocate nothing
// once warm.
void combineInto(SweepChain& row, SweepScalar a, SweepScalar b, const SweepChain& other, SweepChain& scratch,
                 bool dropLast = false);

// Removes the last entry of `row` with a multiple of `pivotRow`, whose last entry has the
// same key: row += f * pivotRow when the pivot divides that entry (always mod 2). Otherwise
// (integers) row becomes (p / d) * row - (x / d) * pivotRow for the entries x of row and p
// of pivotRow and d their gcd: a non-zero multiple of row plus one of pivotRow, so that
// spans over Q stay what plain elimination makes them.
void eliminateLast(SweepChain& row, const SweepChain& pivotRow, SweepChain& scratch);

// Divides an integer vector by the gcd of its entries (mod 2 there is nothing to divide):
// the sweep keeps its vectors primitive, which spans over Q do not see.
void divideByContent(SweepChain& row, SweepChain& scratch);

#endif
