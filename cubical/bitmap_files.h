#ifndef VORREL_CUBICAL_BITMAP_FILES_H
#define VORREL_CUBICAL_BITMAP_FILES_H

// Checked binary streams of the bitmap files. Every failure throws std::runtime_error
// naming the file; the streams close when the objects go.

#include <cstdint>
#include <fstream>
#include <string>

#include "cubical/bitmap.h"

class BitmapFileReader {
 public:
  explicit BitmapFileReader(const char* fileName);

  std::istream& stream() { return m_in; }
  const std::string& name() const { return m_name; }
  // Refuses sizes that are not positive or whose word count (axis 0 padded to whole
  // words) is not exactly what the file holds after the header just read.
  void checkSizes(const int* sizes, int dim);
  // Reads `count` little-endian words; with pictureBitOrder the bits of each byte are
  // reversed (the picture rows hold the lowest pixel of a byte in its top bit).
  void readWords(BitmapT::Word* words, std::uint32_t count, bool pictureBitOrder);

 private:
  std::string m_name;
  std::ifstream m_in;
  std::uint64_t m_size;
};

class BitmapFileWriter {
 public:
  // Refuses, before creating anything, a set with an axis of size 0: its file could not
  // be read back.
  BitmapFileWriter(const char* fileName, const int* sizes, int dim);

  std::ostream& stream() { return m_out; }
  void writeWords(const BitmapT::Word* words, std::uint32_t count, bool pictureBitOrder);
  // Flushes and closes; throws when anything written did not reach the file.
  void close();

 private:
  std::string m_name;
  std::ofstream m_out;
};

#endif
