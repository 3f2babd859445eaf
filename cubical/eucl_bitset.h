#ifndef VORREL_CUBICAL_EUCL_BITSET_H
#define VORREL_CUBICAL_EUCL_BITSET_H

// A set of full cubes (pixels) of a dim-dimensional box, one bit per pixel, held in the
// word bitmap P_BitSet (BitmapT). Axis 0 runs fastest and every axis-0 row is padded to
// whole words; pixel (x0, ..., x(dim-1)) is bit x0 % 32 of word
// x0 / 32 + sum over i >= 1 of stride[i] * xi. Bits of a row at x0 >= actualWidth0 lie
// outside the box and are expected to be 0.
//
// The class is defined here; its nested iterators and further members are defined in the
// pieces included at the end: cubical/eucl_bitset_pixel_iterators.h (PixelIt, SetBitIt,
// NeighbIt), cubical/eucl_bitset_coord_iterators.h (BitCoordIt, SetBitCoordIt),
// cubical/eucl_bitset_points.h (Point, CoordRange, point queries),
// cubical/eucl_bitset_set_ops.h (pixel, box and morphology operations),
// cubical/eucl_bitset_sub_box.h (sub-box constructors), cubical/eucl_bitset_import.h
// (construction from a set of elementary cubes) and cubical/eucl_bitset_files.h (bitmap files).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cubical/bitmap.h"
#include "run/message_builder.h"

class ElementaryCube;
template <typename ESET>
class RepSet;

template <typename P_BitSet, int dim>
class EuclBitSetT : public P_BitSet {
  static_assert(dim >= 2 && dim <= 14, "EuclBitSetT is defined for dimensions 2 to 14");

 public:
  using Word = typename P_BitSet::Word;
  using BitIt = typename P_BitSet::BitIt;
  using PositionPair = typename P_BitSet::PositionPair;
  // Per-axis counters of the neighbourhood walk: 32-bit in dimensions 2 and 3, else 8-bit.
  using NeighbCounter = std::conditional_t<(dim <= 3), std::uint32_t, std::uint8_t>;

  class PixelIt;
  class SetBitIt;
  class NeighbIt;
  class BitCoordIt;
  class SetBitCoordIt;
  class Point;
  class CoordRange;
  // Selects the positions whose coordinate on `axis` is `residue` modulo `modulus` (> 0).
  struct ResidueClass {
    int axis;
    int modulus;
    int residue;
  };

  // Constructors from axis sizes (axis 0 first). Sizes must not be negative. They throw
  // std::runtime_error when the word count does not fit (see computeLength) or the
  // bitmap cannot be allocated; a constructor that throws leaves nothing allocated.
  //
  // Adopts `words`, an array of at least the set's word count allocated with new[], once
  // the set is built; when the constructor throws, the array stays the caller's.
  EuclBitSetT(const int* sizes, Word* words);
  // New words, all 0 when `clear` is true, else left as allocated.
  EuclBitSetT(const int* sizes, bool clear);
  // The other's geometry; its words copied (spare row bits included) or all 0.
  EuclBitSetT(const EuclBitSetT& other, bool clear);
  EuclBitSetT(const EuclBitSetT& other) : EuclBitSetT(other, false) {}
  // `side` on every axis.
  EuclBitSetT(int side, bool clear);
  // The empty set of no words.
  EuclBitSetT() : EuclBitSetT(0, false) {}
  EuclBitSetT(EuclBitSetT&& other) noexcept : EuclBitSetT() { swap(other); }
  // The box [lo, hi] of `other` (corners inclusive, dim entries each) as a set of its
  // own, lo moved to the origin; pixels at or beyond other's actualWidth0 are not copied.
  // Throws the C string "EuclBitSetT: incorrect part\n" for a corner outside `other`
  // (lo[i] < 0, hi[i] >= its padded size) or a box of negative size on some axis.
  EuclBitSetT(const EuclBitSetT& other, const int* lo, const int* hi);
  EuclBitSetT(const EuclBitSetT& other, const std::vector<int>& lo, const std::vector<int>& hi);
  // One pixel per full cube, over the cubes' bounding box of lower corners (not stored).
  // Throws EmbDimException when the set is empty or a cube's embedding dimension is not
  // dim, DimException for a cube that is not full, and the size limits' runtime_error.
  explicit EuclBitSetT(const RepSet<ElementaryCube>& cubes);

  // Takes the other's geometry and a copy of its words. On failure the target keeps its
  // former geometry and words.
  EuclBitSetT& operator=(const EuclBitSetT& other);
  EuclBitSetT& operator=(EuclBitSetT&& other) noexcept {
    swap(other);
    return *this;
  }
  // Exchanges geometry and words; installs a newly built set in an existing one.
  void swap(EuclBitSetT& other) noexcept;

  // Geometry, read only.
  const int* getPaddedBitWidth() const { return paddedBitWidth; }
  const int* getWordWidth() const { return wordWidth; }
  const std::int64_t* getStride() const { return stride; }
  const std::int64_t* getNeighbJump() const { return neighbJump; }
  std::int64_t getCornerOffset() const { return cornerOffset; }
  // The size the set was built with: actualWidth0 on axis 0, paddedBitWidth on the others.
  int getActualWidth(int axis) const { return axis == 0 ? actualWidth0 : paddedBitWidth[axis]; }
  int getDim() const { return dim; }
  // Bits and bytes of the word array, spare row bits included.
  std::uint64_t sizeInBits() const { return std::uint64_t{32} * this->getLength(); }
  std::uint64_t sizeInBytes() const { return std::uint64_t{4} * this->getLength(); }

  // Iterators, defined in cubical/eucl_bitset_pixel_iterators.h.
  PixelIt begin() const;
  PixelIt end() const;
  NeighbIt neighbBegin(const PixelIt& centre) const;
  NeighbIt neighbEnd(const PixelIt& centre) const;

  // Offsets of the 3^dim neighbourhood: (1, ..., 1), (-1, ..., -1), and the step of the
  // odometer over {-1, 0, 1}^dim, axis 0 fastest, wrapping from allOnes to allMinusOnes.
  static const Point allOnes;
  static const Point allMinusOnes;
  static void nextNeighbourOffset(Point& offset);

  // Point queries, defined in cubical/eucl_bitset_points.h. getPixel tests nothing (the
  // point lies in the padded box); getPixelChecked is false outside the box, spare row
  // bits included. The output point is written only when the query returns true.
  bool getPixel(const Point& p) const;
  bool getPixelChecked(const Point& p) const;
  bool firstSetPoint(Point& p) const;
  // The mean of the set pixels, each coordinate rounded to the nearest integer (halves up).
  bool meanPoint(Point& p) const;
  const P_BitSet& getBitmap() const { return *this; }

  // Set operations, defined in cubical/eucl_bitset_set_ops.h. Boxes are cut to the padded
  // grid and may set spare row bits; an empty box changes nothing.
  void setPixel(const Point& p);
  void clearPixel(const Point& p);
  void fillBox(const Point& lo, const Point& hi);
  void addBoxBoundary(const Point& lo, const Point& hi);
  EuclBitSetT& fillResidueClass(const ResidueClass& residueClass, bool clearOthers);
  using P_BitSet::complement;
  // Inverts every bit; with keepActualWidth false the spare columns join the box.
  EuclBitSetT& complement(bool keepActualWidth);
  // Adds the neighbourhood of every set pixel, cut to the padded grid.
  EuclBitSetT& dilate();
  // Keeps the pixels whose neighbours inside the padded grid are all set (spare row bits,
  // normally 0, count as they are); afterwards actualWidth0 is the padded width and the
  // former spare bits are 0.
  EuclBitSetT& erode();

  // Bitmap files, defined in cubical/eucl_bitset_files.h: the one-bit picture ("BM") in
  // dimension 2 (fileType unused), the multidim bitmap of type fileType ("BD" 17474 or
  // "BR" 21058) in dimensions 3 to 14. Failures throw std::runtime_error (EmbDimException
  // for another dimension or a picture of another type); a failed read leaves the set
  // unchanged, a set read has its spare row bits cleared.
  void writeToFile(const char* fileName, int fileType) const;
  void readFromFile(const char* fileName);

  // Direct row access for building a set in one pass: the first word of the axis-0 row
  // at the coordinates (x1, ..., x(dim-1)) of the other axes. Nothing is tested.
  template <typename... UpperCoords>
  Word* rowWords(UpperCoords... upperCoords);
  template <typename... UpperCoords>
  const Word* rowWords(UpperCoords... upperCoords) const;
  static void setRowBit(Word* row, int x0) { row[x0 >> 5] |= Word{1} << (x0 & 31); }
  static bool getRowBit(const Word* row, int x0) { return (row[x0 >> 5] >> (x0 & 31)) & 1u; }
  // Sets bit x0 of the row for every x0 in [x0Begin, x0End) with isSet(x0) true; each
  // word is assembled in a register and or-ed into the row once.
  template <typename Predicate>
  static void setRowBitsWhere(Word* row, int x0Begin, int x0End, Predicate isSet);

 protected:
  // On entry paddedBitWidth holds the axis sizes. Moves axis 0 into actualWidth0, pads
  // it to a multiple of 32 and sets wordWidth and the word count (returned). Throws
  // std::runtime_error for a negative size and when the word count needs more than 32 bits.
  std::uint64_t computeLength();
  // Sets stride, cornerOffset and neighbJump from paddedBitWidth and wordWidth.
  void computeStrides();
  // Derives the geometry from paddedBitWidth and puts a bitmap of the new word count,
  // made by makeWords(length), in place of the current one.
  template <typename MakeWords>
  void build(MakeWords makeWords);
  // Word offset of the row at the coordinates of axes 1 .. dim-1.
  std::int64_t rowOffset(const int* upperCoords) const {
    std::int64_t offset = 0;
    for (int i = 1; i < dim; ++i) offset += stride[i] * upperCoords[i - 1];
    return offset;
  }
  // Word offset of the pixel at `coords` in the padded box.
  std::int64_t wordOffset(const int* coords) const { return (coords[0] >> 5) + rowOffset(coords + 1); }
  // Clears the bits of every row at and beyond actualWidth0.
  void clearSpareBits();
  // Calls visit(rowWords, upperCoords) for every axis-0 row whose coordinates on axes
  // 1 .. dim-1 lie in [lo[i], hi[i]] (upperCoords[i - 1] is the coordinate of axis i).
  template <typename Visit>
  void forEachRow(const int* lo, const int* hi, Visit visit);
  // Clips the box [lo, hi] to the padded grid; false when nothing of it is left.
  bool clipBoxToGrid(const Point& lo, const Point& hi, int* first, int* last) const;

  int paddedBitWidth[dim];
  int wordWidth[dim];
  // Word strides and bit distances are kept in 64 bits, so that no product overflows.
  std::int64_t stride[dim];
  std::int64_t cornerOffset;
  std::int64_t neighbJump[dim];
  int actualWidth0;
};

template <typename P_BitSet, int dim>
std::uint64_t EuclBitSetT<P_BitSet, dim>::computeLength() {
  for (int i = 0; i < dim; ++i) {
    if (paddedBitWidth[i] < 0) {
      std::string message;
      message << "EuclBitSetT<P_BitSet,dim>: negative size " << paddedBitWidth[i] << " of axis " << i << "\n";
      throw std::runtime_error(message);
    }
  }
  actualWidth0 = paddedBitWidth[0];
  const std::int64_t padded0 = (std::int64_t{actualWidth0} + 31) / 32 * 32;
  if (padded0 > INT32_MAX) {
    std::string message;
    message << "EuclBitSetT<P_BitSet,dim>: size " << actualWidth0 << " of axis 0 is too large\n";
    throw std::runtime_error(message);
  }
  paddedBitWidth[0] = static_cast<int>(padded0);
  wordWidth[0] = paddedBitWidth[0] / 32;
  std::uint64_t length = static_cast<std::uint64_t>(wordWidth[0]);
  for (int i = 1; i < dim; ++i) {
    wordWidth[i] = paddedBitWidth[i];
    const std::uint64_t next = length * static_cast<std::uint64_t>(paddedBitWidth[i]);
    if (next > UINT32_MAX) {
      std::string message;
      message << "Size of unsigned long int is to small to contain the length of the bitmap:\n  "
              << "paddedBitWidth[" << i << "]=" << paddedBitWidth[i] << " length=" << length << "\n";
      throw std::runtime_error(message);
    }
    length = next;
  }
  return length;
}

template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::computeStrides() {
  stride[0] = 1;
  for (int i = 1; i < dim; ++i) stride[i] = stride[i - 1] * wordWidth[i - 1];
  std::int64_t step = 1;     // bit step s(i) of axis i
  std::int64_t stepSum = 1;  // s(0) + ... + s(i)
  neighbJump[0] = 1;
  for (int i = 1; i < dim; ++i) {
    step *= paddedBitWidth[i - 1];
    neighbJump[i] = step - 2 * stepSum;
    stepSum += step;
  }
  cornerOffset = stepSum;
}

template <typename P_BitSet, int dim>
template <typename MakeWords>
void EuclBitSetT<P_BitSet, dim>::build(MakeWords makeWords) {
  const std::uint64_t length = computeLength();
  computeStrides();
  P_BitSet words = makeWords(static_cast<std::uint32_t>(length));
  P_BitSet::swap(words);
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>::EuclBitSetT(const int* sizes, Word* words) : P_BitSet(0, false) {
  for (int i = 0; i < dim; ++i) paddedBitWidth[i] = sizes[i];
  build([words](std::uint32_t length) noexcept { return P_BitSet(length, words); });
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>::EuclBitSetT(const int* sizes, bool clear) : P_BitSet(0, false) {
  for (int i = 0; i < dim; ++i) paddedBitWidth[i] = sizes[i];
  build([clear](std::uint32_t length) { return P_BitSet(length, clear); });
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>::EuclBitSetT(const EuclBitSetT& other, bool clear) : P_BitSet(0, false) {
  paddedBitWidth[0] = other.actualWidth0;
  for (int i = 1; i < dim; ++i) paddedBitWidth[i] = other.paddedBitWidth[i];
  build([&other, clear](std::uint32_t) { return P_BitSet(other, clear); });
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>::EuclBitSetT(int side, bool clear) : P_BitSet(0, false) {
  for (int i = 0; i < dim; ++i) paddedBitWidth[i] = side;
  build([clear](std::uint32_t length) { return P_BitSet(length, clear); });
}

template <typename P_BitSet, int dim>
EuclBitSetT<P_BitSet, dim>& EuclBitSetT<P_BitSet, dim>::operator=(const EuclBitSetT& other) {
  if (this != &other) {
    EuclBitSetT copy(other, false);
    swap(copy);
  }
  return *this;
}

template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::swap(EuclBitSetT& other) noexcept {
  P_BitSet::swap(other);
  for (int i = 0; i < dim; ++i) {
    std::swap(paddedBitWidth[i], other.paddedBitWidth[i]);
    std::swap(wordWidth[i], other.wordWidth[i]);
    std::swap(stride[i], other.stride[i]);
    std::swap(neighbJump[i], other.neighbJump[i]);
  }
  std::swap(cornerOffset, other.cornerOffset);
  std::swap(actualWidth0, other.actualWidth0);
}

template <typename P_BitSet, int dim>
template <typename... UpperCoords>
typename EuclBitSetT<P_BitSet, dim>::Word* EuclBitSetT<P_BitSet, dim>::rowWords(UpperCoords... upperCoords) {
  static_assert(sizeof...(UpperCoords) == dim - 1, "rowWords takes the coordinates of axes 1 .. dim-1");
  const int coords[dim - 1] = {static_cast<int>(upperCoords)...};
  return this->words() + rowOffset(coords);
}

template <typename P_BitSet, int dim>
template <typename... UpperCoords>
const typename EuclBitSetT<P_BitSet, dim>::Word* EuclBitSetT<P_BitSet, dim>::rowWords(
    UpperCoords... upperCoords) const {
  static_assert(sizeof...(UpperCoords) == dim - 1, "rowWords takes the coordinates of axes 1 .. dim-1");
  const int coords[dim - 1] = {static_cast<int>(upperCoords)...};
  return this->words() + rowOffset(coords);
}

template <typename P_BitSet, int dim>
template <typename Predicate>
void EuclBitSetT<P_BitSet, dim>::setRowBitsWhere(Word* row, int x0Begin, int x0End, Predicate isSet) {
  int x0 = x0Begin;
  while (x0 < x0End) {
    const int wordIndex = x0 >> 5;
    const int wordStop = (wordIndex + 1) * 32 < x0End ? (wordIndex + 1) * 32 : x0End;
    Word bits = 0;
    for (; x0 < wordStop; ++x0) bits |= Word{isSet(x0) ? 1u : 0u} << (x0 & 31);
    row[wordIndex] |= bits;
  }
}

#include "cubical/eucl_bitset_pixel_iterators.h"
#include "cubical/eucl_bitset_coord_iterators.h"
#include "cubical/eucl_bitset_points.h"
#include "cubical/eucl_bitset_set_ops.h"
#include "cubical/eucl_bitset_sub_box.h"
#include "cubical/eucl_bitset_import.h"
#include "cubical/eucl_bitset_files.h"

#endif
