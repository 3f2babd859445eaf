/*
 * Moves bitmap headers and word data between files and memory byte by byte, so the machine's byte
 * order never matters. The stream position ties the steps of reading together: the reader opens
 * the file and records its size, a BmpHeader takes its fields from the reader's stream, checkSizes
 * compares the axis sizes with the bytes left from there, and readWords goes on at the same place.
 * Writing mirrors this with a header, then writeWords, then close. Reads throw as soon as they
 * fall short, while write failures stay in the stream state until close tests it.
 */
#include "cubical/bitmap_files.h"

#include <algorithm>
#include <array>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "cubical/bmp_header.h"
#include "run/exceptions.h"
#include "run/message_builder.h"

namespace {

using Word = BitmapT::Word;

// Bit j of the index lands in bit 7 - j of the entry, so 0x01 maps to 0x80 and 0x06 to 0x60.
// Reversing twice gives the byte back, which is why one table serves both reading and writing.
constexpr std::array<unsigned char, 256> makeByteReversal() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int j = 0; j < 8; ++j) r |= ((b >> j) & 1) << (7 - j);
    table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(r);
  }
  return table;
}
constexpr std::array<unsigned char, 256> byteReversal = makeByteReversal();

// Words move through a buffer of this many words, so that a file is one block transfer
// per buffer whatever the byte order of the machine.
constexpr std::uint32_t bufferWords = 4096;

// Takes at most 4 bytes, the size of the buffer. The last byte read is the most significant, so
// the loop runs downwards: the bytes 0x42, 0x4D give 0x4D, then 0x4D42 = 19778.
std::uint32_t readField(std::istream& in, int bytes, const std::string& fileName) {
  unsigned char buffer[4] = {};
  if (!in.read(reinterpret_cast<char*>(buffer), bytes)) {
    std::string message;
    message << "Bitmap file " << fileName << " ends inside its header\n";
    throw std::runtime_error(message);
  }
  std::uint32_t value = 0;
  for (int k = bytes - 1; k >= 0; --k) value = value << 8 | buffer[k];
  return value;
}

// Negative values are stored in two's complement, so the bytes FF FF FF FF come back as -1.
std::int32_t readSignedField(std::istream& in, const std::string& fileName) {
  return static_cast<std::int32_t>(readField(in, 4, fileName));
}

// Emits the lowest byte first and drops whatever lies above the requested bytes, so a 2-byte field
// must hold a value below 65536. The stream is not tested here; a failed write shows up in
// BitmapFileWriter::close.
void writeField(std::ostream& out, std::uint32_t value, int bytes) {
  char buffer[4];
  for (int k = 0; k < bytes; ++k) buffer[k] = static_cast<char>((value >> (8 * k)) & 0xFFu);
  out.write(buffer, bytes);
}

}  // namespace

// Fields are stored as they are read, so an exception leaves the header partly overwritten. Only
// the type and dim are compared with expected values; the axis sizes are left to
// BitmapFileReader::checkSizes.
template <int D>
void BmpHeader<D>::read(std::istream& in, const std::string& fileName) {
  fileType = readField(in, 2, fileName);
  if (fileType != multidimBitmapType && fileType != repsetMultidimBitmapType) {
    std::string message;
    message << "Got file type " << fileType << ". Should be " << multidimBitmapType << " (multidim bitmap) or "
            << repsetMultidimBitmapType << " (repset multidim bitmap) \n";
    throw std::runtime_error(message);
  }
  dim = readSignedField(in, fileName);
  // This must precede the loop over the axes: the file holds as many axis sizes as its own dim
  // says, and the loop takes exactly D of them.
  if (dim != D) {
    std::string message;
    message << "When reading BmpHeader found dimension " << dim << ". Should be " << D << "\n";
    throw EmbDimException(message);
  }
  length = readField(in, 4, fileName);
  actualWidth0 = readSignedField(in, fileName);
  for (int i = 0; i < D; ++i) paddedBitWidth[i] = readSignedField(in, fileName);
}

// A default-constructed header has dim 0, so dim must be set to D before this call. Because the
// type goes out first, a refused header leaves two bytes in the stream.
template <int D>
void BmpHeader<D>::write(std::ostream& out) const {
  writeField(out, fileType, 2);
  if (dim != D) {
    std::string message;
    message << "When writing BmpHeader found dimension " << dim << ". Should be " << D << "\n";
    throw std::runtime_error(message);
  }
  writeField(out, static_cast<std::uint32_t>(dim), 4);
  writeField(out, length, 4);
  writeField(out, static_cast<std::uint32_t>(actualWidth0), 4);
  for (int i = 0; i < D; ++i) writeField(out, static_cast<std::uint32_t>(paddedBitWidth[i]), 4);
}

// The member templates are defined in this source file, so other units can link only against the
// dimensions listed here. The list has to match the range in the static_assert of BmpHeader.
template struct BmpHeader<3>;
template struct BmpHeader<4>;
template struct BmpHeader<5>;
template struct BmpHeader<6>;
template struct BmpHeader<7>;
template struct BmpHeader<8>;
template struct BmpHeader<9>;
template struct BmpHeader<10>;
template struct BmpHeader<11>;
template struct BmpHeader<12>;
template struct BmpHeader<13>;
template struct BmpHeader<14>;

// The fields not set here keep their zero defaults, among them compression, where zero means
// uncompressed rows. Palette entry 0 is white and entry 1 black, so set pixels show as black on
// white.
BmpHeader<2> BmpHeader<2>::forPicture(std::int32_t width, std::int32_t height, std::uint32_t length) {
  BmpHeader header;
  header.fileType = classicalBitmapType;
  // Four bytes per pixel word follow the 62 header bytes: a picture of 10 words gives 62 + 40 =
  // 102.
  header.fileSize = static_cast<std::uint32_t>(bytes + std::uint64_t{4} * length);
  header.pixelOffset = bytes;
  header.infoSize = 40;
  header.width = width;
  header.height = height;
  header.planes = 1;
  header.bits = 1;
  header.coloursUsed = 2;
  header.palette[0] = 0x00FFFFFFu;
  header.palette[1] = 0x00000000u;
  return header;
}

void BmpHeader<2>::read(std::istream& in, const std::string& fileName) {
  fileType = readField(in, 2, fileName);
  if (fileType != classicalBitmapType) {
    std::string message;
    message << "Got file type " << fileType << ". Should be " << classicalBitmapType << "(classical 2 dim bitmap)\n";
    throw EmbDimException(message);
  }
  fileSize = readField(in, 4, fileName);
  reserved1 = readField(in, 2, fileName);
  reserved2 = readField(in, 2, fileName);
  pixelOffset = readField(in, 4, fileName);
  infoSize = readField(in, 4, fileName);
  width = readSignedField(in, fileName);
  height = readSignedField(in, fileName);
  planes = readField(in, 2, fileName);
  bits = readField(in, 2, fileName);
  compression = readField(in, 4, fileName);
  imageSize = readField(in, 4, fileName);
  xResolution = readField(in, 4, fileName);
  yResolution = readField(in, 4, fileName);
  coloursUsed = readField(in, 4, fileName);
  importantColours = readField(in, 4, fileName);
  // The two palette entries read next belong to one-bit pictures only, so the pixel depth has to
  // be settled first.
  if (bits != 1) {
    std::string message;
    message << "This is not a black and white image. Field bits must be one and is: " << bits << " colors\n";
    throw std::runtime_error(message);
  }
  palette[0] = readField(in, 4, fileName);
  palette[1] = readField(in, 4, fileName);
}

// The order and widths must stay in step with read. They add up to 14 bytes of file header, 40 of
// info header (the value of infoSize) and 8 of palette, which is the 62 in bytes.
void BmpHeader<2>::write(std::ostream& out) const {
  writeField(out, fileType, 2);
  writeField(out, fileSize, 4);
  writeField(out, reserved1, 2);
  writeField(out, reserved2, 2);
  writeField(out, pixelOffset, 4);
  writeField(out, infoSize, 4);
  writeField(out, static_cast<std::uint32_t>(width), 4);
  writeField(out, static_cast<std::uint32_t>(height), 4);
  writeField(out, planes, 2);
  writeField(out, bits, 2);
  writeField(out, compression, 4);
  writeField(out, imageSize, 4);
  writeField(out, xResolution, 4);
  writeField(out, yResolution, 4);
  writeField(out, coloursUsed, 4);
  writeField(out, importantColours, 4);
  writeField(out, palette[0], 4);
  writeField(out, palette[1], 4);
}

// The size is found by seeking to the end, after which the stream returns to byte 0 so that the
// header read starts at the type field.
BitmapFileReader::BitmapFileReader(const char* fileName)
    : m_name(fileName), m_in(fileName, std::ios::in | std::ios::binary), m_size(0) {
  if (m_in) m_in.seekg(0, std::ios::end);
  // A file that did not open and a seek that failed both end up as -1, since tellg returns -1 on a
  // failed stream. One test below covers the two cases.
  const std::streamoff size = m_in ? static_cast<std::streamoff>(m_in.tellg()) : -1;
  if (size < 0) {
    std::string message;
    message << "Cannot open bitmap file " << m_name << " for reading\n";
    throw std::runtime_error(message);
  }
  m_size = static_cast<std::uint64_t>(size);
  m_in.seekg(0, std::ios::beg);
}

// Call this after the header has been read and before any words, because the current position is
// taken as the start of the data. Sizes 33 and 5 need (33 + 31) / 32 = 2 words per row, hence 10
// words or 40 bytes.
void BitmapFileReader::checkSizes(const int* sizes, int dim) {
  const std::uint64_t left = m_size - static_cast<std::uint64_t>(m_in.tellg());
  // The count saturates at 2^32 words, more than any set holds, so that nothing overflows.
  constexpr std::uint64_t saturated = std::uint64_t{1} << 32;
  std::uint64_t words = 1;
  for (int i = 0; i < dim; ++i) {
    if (sizes[i] <= 0) {
      std::string message;
      message << "Bitmap file " << m_name << " gives axis " << i << " the size " << sizes[i]
              << "; sizes must be positive\n";
      throw std::runtime_error(message);
    }
    const std::uint64_t factor =
        i == 0 ? (static_cast<std::uint64_t>(sizes[0]) + 31) / 32 : static_cast<std::uint64_t>(sizes[i]);
    // Dividing first tells whether the product would pass the limit without forming it. The factor
    // is at least 1 because sizes below 1 were refused above, and a count that has reached the
    // limit stays there for the remaining axes.
    words = words > saturated / factor ? saturated : std::min(words * factor, saturated);
  }
  if (4 * words != left) {
    std::string message;
    message << "Bitmap file " << m_name << " holds " << left << " bytes after its header; its sizes need ";
    if (words == saturated) {
      message << "2^32 words or more\n";
    } else {
      message << 4 * words << "\n";
    }
    throw std::runtime_error(message);
  }
}

// A count of 10000 is read in blocks of 4096, 4096 and 1808 words; a count of 0 reads nothing. If
// a later block fails, the words of the earlier blocks have already been stored.
void BitmapFileReader::readWords(Word* words, std::uint32_t count, bool pictureBitOrder) {
  unsigned char buffer[4 * bufferWords];
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < bufferWords ? count - done : bufferWords;
    if (!m_in.read(reinterpret_cast<char*>(buffer), 4 * static_cast<std::streamsize>(n))) {
      std::string message;
      message << "Reading bitmap file " << m_name << " failed before all its words were read\n";
      throw std::runtime_error(message);
    }
    for (std::uint32_t k = 0; k < n; ++k) {
      const unsigned char* b = buffer + 4 * k;
      Word w = 0;
      // Byte 0 enters last and so becomes the lowest byte of the word. The bytes 80 00 00 00 give
      // 0x80 as they stand, and 0x01 in picture bit order.
      for (int j = 3; j >= 0; --j) w = w << 8 | (pictureBitOrder ? byteReversal[b[j]] : b[j]);
      words[done + k] = w;
    }
    done += n;
  }
}

BitmapFileWriter::BitmapFileWriter(const char* fileName, const int* sizes, int dim) : m_name(fileName) {
  for (int i = 0; i < dim; ++i) {
    if (sizes[i] <= 0) {
      std::string message;
      message << "Cannot write a set with axis " << i << " of size " << sizes[i] << " to bitmap file " << m_name
              << "\n";
      throw std::runtime_error(message);
    }
  }
  // Opening with trunc empties an existing file, so the size checks have to come before it.
  m_out.open(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!m_out) {
    std::string message;
    message << "Cannot create bitmap file " << m_name << "\n";
    throw std::runtime_error(message);
  }
}

// Inverse of readWords with the same flag. A failed block does not stop the loop, but the stream
// stays failed, so close still reports it.
void BitmapFileWriter::writeWords(const Word* words, std::uint32_t count, bool pictureBitOrder) {
  unsigned char buffer[4 * bufferWords];
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < bufferWords ? count - done : bufferWords;
    for (std::uint32_t k = 0; k < n; ++k) {
      const Word w = words[done + k];
      for (int j = 0; j < 4; ++j) {
        const unsigned char b = static_cast<unsigned char>((w >> (8 * j)) & 0xFFu);
        buffer[4 * k + static_cast<std::uint32_t>(j)] = pictureBitOrder ? byteReversal[b] : b;
      }
    }
    m_out.write(reinterpret_cast<const char*>(buffer), 4 * static_cast<std::streamsize>(n));
    done += n;
  }
}

// Call this after the last write: the destructor would also close the file, but without reporting
// an error. Closing flushes the remaining bytes, so the state is tested only afterwards.
void BitmapFileWriter::close() {
  m_out.close();
  if (!m_out) {
    std::string message;
    message << "Writing bitmap file " << m_name << " failed\n";
    throw std::runtime_error(message);
  }
}
