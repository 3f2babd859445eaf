#ifndef VORREL_CUBICAL_EUCL_BITSET_FILES_H
#define VORREL_CUBICAL_EUCL_BITSET_FILES_H

// Bitmap files of EuclBitSetT: the one-bit picture in dimension 2, the multidim bitmap
// in dimensions 3 to 14. A set read from a file has its spare row bits cleared.

#include <cstdint>

#include "cubical/bitmap_files.h"
#include "cubical/bmp_header.h"
#include "cubical/eucl_bitset.h"

template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::writeToFile(const char* fileName, int fileType) const {
  int sizes[dim];
  sizes[0] = actualWidth0;
  for (int i = 1; i < dim; ++i) sizes[i] = paddedBitWidth[i];
  BitmapFileWriter file(fileName, sizes, dim);
  if constexpr (dim == 2) {
    BmpHeader<2>::forPicture(actualWidth0, paddedBitWidth[1], this->getLength()).write(file.stream());
    file.writeWords(this->words(), this->getLength(), true);
  } else {
    BmpHeader<dim> header;
    header.fileType = static_cast<std::uint32_t>(fileType) & 0xFFFFu;
    header.dim = dim;
    header.length = this->getLength();
    header.actualWidth0 = actualWidth0;
    for (int i = 0; i < dim; ++i) header.paddedBitWidth[i] = paddedBitWidth[i];
    header.write(file.stream());
    file.writeWords(this->words(), this->getLength(), false);
  }
  file.close();
}

// The file's words go into a new set, which replaces this one only when all went well.
template <typename P_BitSet, int dim>
void EuclBitSetT<P_BitSet, dim>::readFromFile(const char* fileName) {
  BitmapFileReader file(fileName);
  int sizes[dim];
  bool invert = false;
  if constexpr (dim == 2) {
    BmpHeader<2> header;
    header.read(file.stream(), file.name());
    sizes[0] = header.width;
    sizes[1] = header.height;
    // Members are the pixels of the palette entry with the smaller value.
    invert = header.palette[0] < header.palette[1];
  } else {
    BmpHeader<dim> header;
    header.read(file.stream(), file.name());
    sizes[0] = header.actualWidth0;
    for (int i = 1; i < dim; ++i) sizes[i] = header.paddedBitWidth[i];
  }
  file.checkSizes(sizes, dim);
  EuclBitSetT fresh(sizes, false);
  file.readWords(fresh.words(), fresh.getLength(), dim == 2);
  if (invert) fresh.P_BitSet::complement();
  fresh.clearSpareBits();
  swap(fresh);
}

#endif
