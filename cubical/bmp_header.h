#ifndef VORREL_CUBICAL_BMP_HEADER_H
#define VORREL_CUBICAL_BMP_HEADER_H

// Headers of the bitmap files. Every field is stored little-endian and packed; the
// headers are read and written field by field.

#include <cstdint>
#include <iosfwd>
#include <string>

// File type codes: the two bytes "BD", "BR" and "BM" read as a little-endian number.
constexpr std::uint32_t multidimBitmapType = 17474;
constexpr std::uint32_t repsetMultidimBitmapType = 21058;
constexpr std::uint32_t classicalBitmapType = 19778;

// Header of the multidim bitmap file of dimension D (3 to 14): the type (2 bytes), then
// dim, length, actualWidth0 and the D padded axis sizes (4 bytes each).
template <int D>
struct BmpHeader {
  static_assert(D >= 3 && D <= 14, "multidim bitmap headers exist for dimensions 3 to 14");
  static constexpr int bytes = 14 + 4 * D;

  std::uint32_t fileType = 0;
  std::int32_t dim = 0;
  std::uint32_t length = 0;
  std::int32_t actualWidth0 = 0;
  std::int32_t paddedBitWidth[D] = {};

  // Reads and checks the fields in file order. Throws std::runtime_error for another
  // type and for a stream that ends inside the header (naming `fileName`),
  // EmbDimException for another dim.
  void read(std::istream& in, const std::string& fileName);
  // Writes the type, then refuses (std::runtime_error) a dim other than D, then the rest.
  void write(std::ostream& out) const;
};

// Header and two-entry palette of the one-bit picture file (62 bytes); the 16-bit fields
// are held zero-extended.
template <>
struct BmpHeader<2> {
  static constexpr int bytes = 62;

  std::uint32_t fileType = 0;
  std::uint32_t fileSize = 0;
  std::uint32_t reserved1 = 0;  // 2 bytes
  std::uint32_t reserved2 = 0;  // 2 bytes
  std::uint32_t pixelOffset = 0;
  std::uint32_t infoSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t planes = 0;  // 2 bytes
  std::uint32_t bits = 0;    // 2 bytes
  std::uint32_t compression = 0;
  std::uint32_t imageSize = 0;
  std::uint32_t xResolution = 0;
  std::uint32_t yResolution = 0;
  std::uint32_t coloursUsed = 0;
  std::uint32_t importantColours = 0;
  std::uint32_t palette[2] = {};

  // The header the writer gives a picture of `width` x `height` pixels in `length` words.
  static BmpHeader forPicture(std::int32_t width, std::int32_t height, std::uint32_t length);

  // Reads the fields in file order; throws EmbDimException for another type as soon as
  // it is read, std::runtime_error when bits is not 1 or the stream ends inside the header
  // (naming `fileName`).
  void read(std::istream& in, const std::string& fileName);
  void write(std::ostream& out) const;
};

#endif
