#ifndef VORREL_PERSISTENCE_SPARSE_MATRIX_H
#define VORREL_PERSISTENCE_SPARSE_MATRIX_H

// Sparse vectors and column-sparse matrices of the interval computation. Matrix entries
// are the build's persistence scalar: int, or Z2 in both Z2 variants. The vectors of the
// sweep hold integers in 64 bits (Z2 as is); their sums and products are guarded: a result
// beyond the range of guarded_arithmetic.h throws PersistenceOverflow.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra/coefficients.h"
#include "homology/chain.h"
#include "homology/entry_range.h"
#include "homology/packed_column_matrix.h"

using PersistenceScalar = Coefficients::PersistenceScalar;
// An int-indexed chain with the persistence arithmetic.
using IndexChain = Chain<int, PersistenceScalar>;

using SweepScalar = std::conditional_t<std::is_same_v<PersistenceScalar, int>, long long, PersistenceScalar>;
// A vector of the interval sweep.
using SweepChain = Chain<int, SweepScalar>;

// A matrix with its columns one after the other in one array: column g is
// entries[starts[g]] .. entries[starts[g + 1] - 1], by rising row, every row below `rows`.
// One block instead of a chain per column: the maps of noisy levels hold hundreds of
// millions of entries, which chains of their own would take half as much again for, and
// the sweep's images read columns in no order.
struct PackedColumns {
  using Entry = ChainEntry<int, PersistenceScalar>;

  int rows = 0;
  std::vector<std::size_t> starts = {0};
  std::vector<Entry> entries;

  std::size_t columns() const { return starts.size() - 1; }
  EntryRange<Entry> column(std::size_t g) const {
    return EntryRange<Entry>(entries.data() + starts[g], entries.data() + starts[g + 1]);
  }
};

// Numbers from 0 for the marked items, in their order: numbers[i] = the number of item i,
// -1 for an unmarked one; `kept` items are numbered.
struct Numbering {
  std::vector<int> numbers;
  int kept = 0;
};
Numbering numberingOf(const std::vector<bool>& marked);

// The transpose of `matrix` cut to the columns and rows that `columns` and `rows` number,
// renumbered by them: kept row r becomes column rows.numbers[r] of the result, which lists
// (columns.numbers[c], v) for each entry v of a kept column c in that row, by rising
// number. Blocks of columns are transposed in parallel, each into places of its own: the
// result is the serial transpose.
PackedColumns keptTranspose(const PackedColumnMatrix<PersistenceScalar>& matrix, const Numbering& columns,
                            const Numbering& rows);

// A reduced vector of the sweep as the eliminations and images read it: its keys in one
// array and its values in another, of 32 bits where all fit (the survivors of noisy maps
// do, far), so that an elimination reads half the bytes of a chain; mod 2 every value is 1
// and none is held. Its pivot (last entry) and bounds of its values are kept at hand.
class PackedSweepVector {
 public:
  PackedSweepVector() = default;
  explicit PackedSweepVector(const SweepChain& chain);

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const int* keys() const { return m_data.get(); }
  // Integers: the values, in 32 bits (null when some value does not fit) or in 64 bits.
  const std::int32_t* narrowValues() const { return m_narrow ? m_data.get() + m_size : nullptr; }
  const SweepScalar* wideValues() const { return m_wide.data(); }
  int pivotKey() const { return m_pivotKey; }
  SweepScalar pivotValue() const { return m_pivotValue; }
  // The largest magnitude of a value, and the sum of all magnitudes (at most LLONG_MAX); 0
  // mod 2.
  long long largest() const { return m_largest; }
  long long totalMagnitude() const { return m_total; }

 private:
  std::unique_ptr<int[]> m_data;  // the keys, then the values when they are narrow
  std::vector<SweepScalar> m_wide;  // integers: the values when they are not narrow
  std::uint32_t m_size = 0;
  bool m_narrow = false;
  int m_pivotKey = -1;
  SweepScalar m_pivotValue = SweepScalar(0);
  long long m_largest = 0;
  long long m_total = 0;
};

// The image of `vector` under `matrix`: the sum of its columns weighted by the vector's
// entries. Several columns are summed in a dense accumulator of the calling thread, so that
// the work follows the terms and the distinct rows they hit.
SweepChain imageOf(const PackedColumns& matrix, const PackedSweepVector& vector);

// (a, b) with a * x + b * p == 0 and a != 0, for an entry x of a vector and the entry p
// of a pivot vector at the same key: a = 1 when p divides x (always mod 2). Otherwise
// (integers) a = p / d and b = -x / d for d their gcd: a non-zero multiple of the vector
// plus one of the pivot vector, so that spans over Q stay what plain elimination makes them.
std::pair<SweepScalar, SweepScalar> cancellingFactors(SweepScalar x, SweepScalar p);

// A vector of the sweep spread over all rows while it is reduced: adding a multiple of a
// sparse vector costs that vector's entries, however many this one holds.
class DenseVector {
 public:
  // Rows 0..rows-1 at least, all zero.
  void fit(int rows);
  // Holds `vector` (and nothing else).
  void load(const SweepChain& vector);
  SweepScalar operator[](int key) const { return m_values[static_cast<std::size_t>(key)]; }
  // The keys that held an entry since the load, in the order they came; an entry may have
  // cancelled since.
  EntryRange<int> keys() const { return EntryRange<int>(m_keys.data(), m_keys.data() + m_keyCount); }
  // this = a * this + b * other, except that the entry at `cancelled` becomes 0 (the
  // caller's factors cancel it there). Integers that grow large are then divided by their
  // gcd: the vector becomes a positive multiple of that sum.
  void combine(SweepScalar a, SweepScalar b, const PackedSweepVector& other, int cancelled);
  // The non-zero entries, by rising key; the vector is zero again.
  SweepChain take();

 private:
  void clear();
  // Divides by the gcd when `largest` (of the values changed) is above m_checkAbove, and
  // returns the largest changed value then.
  long long divideByContentOnceLarge(long long largest);
  long long combinationBound(SweepScalar a, SweepScalar b, const PackedSweepVector& other) const;
  void combineChecked(SweepScalar a, SweepScalar b, const PackedSweepVector& other, int cancelled);
  template <bool track>
  void combineInRange(SweepScalar a, SweepScalar b, const PackedSweepVector& other, int cancelled, long long bound);
  void boundAfter(SweepScalar a, long long changed);

  std::vector<SweepScalar> m_values;
  // Integers: magnitudes above m_checkAbove have the entries divided by their gcd.
  long long m_checkAbove = 0;
  long long m_heldBound = 0;  // no value held has a larger magnitude
  std::vector<char> m_present;  // whether a key is among the keys
  std::vector<int> m_keys;  // one place per row: the first m_keyCount are the keys
  std::size_t m_keyCount = 0;
};

// Divides an integer vector by the gcd of its entries (mod 2 there is nothing to divide):
// the sweep keeps its vectors primitive, which spans over Q do not see.
void divideByContent(SweepChain& row, SweepChain& scratch);

#endif
