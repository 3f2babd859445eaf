/*
 * Checks how bit sets are written to and read from files: two-dimensional sets as black-and-white
 * BMP pictures, higher dimensions in a multidim format with its own header. Helpers assemble files
 * byte by byte, independently of the library's writer, so layouts and damaged headers can be
 * stated exactly. The fixture hands out file paths and deletes them after each test. Failure tests
 * compare whole messages and check that a refused read leaves the target set unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cubical/bmp_header.h"
#include "cubical/eucl_bitset.h"
#include "run/exceptions.h"
#include "tests/cubical/library_test_support.h"

namespace {

using Bytes = std::string;

// Appends the low size bytes of value, lowest byte first, whatever the byte order of the machine.
void put(Bytes& bytes, std::uint32_t value, int size) {
  for (int k = 0; k < size; ++k) bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFFu));
}

std::uint32_t get(const Bytes& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  // Reads from the highest byte down; the cast to unsigned char keeps bytes of 0x80 and above from
  // being sign-extended into the result.
  for (int k = size - 1; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[offset + k]);
  return value;
}

// A picture file as another program might write it: every field given.
struct PictureFile {
  std::uint32_t type = 19778;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t bits = 1;
  std::uint32_t palette0 = 0x00FFFFFF;
  std::uint32_t palette1 = 0;
  Bytes rows;

  // The header takes 62 bytes: 14 for the file header, 40 for the info header and 8 for two
  // palette entries. The pixel rows follow directly, so 62 is also the offset of the pixel data.
  Bytes bytes() const {
    Bytes b;
    put(b, type, 2);
    put(b, static_cast<std::uint32_t>(62 + rows.size()), 4);
    put(b, 0, 2);
    put(b, 0, 2);
    put(b, 62, 4);
    put(b, 40, 4);
    put(b, static_cast<std::uint32_t>(width), 4);
    put(b, static_cast<std::uint32_t>(height), 4);
    put(b, 1, 2);
    put(b, bits, 2);
    // Six 4-byte fields close the info header; the fifth, at offset 46, is the number of colours
    // used.
    for (int k = 0; k < 6; ++k) put(b, k == 4 ? 2 : 0, 4);
    put(b, palette0, 4);
    put(b, palette1, 4);
    return b + rows;
  }
};

// A multidim bitmap file: type, dim, word count, axis-0 width, padded sizes, words.
Bytes multidimFile(std::uint32_t type, int dim, std::uint32_t length, int width0, const std::vector<int>& padded,
                   const std::vector<std::uint32_t>& words) {
  Bytes b;
  put(b, type, 2);
  put(b, static_cast<std::uint32_t>(dim), 4);
  put(b, length, 4);
  put(b, static_cast<std::uint32_t>(width0), 4);
  for (int s : padded) put(b, static_cast<std::uint32_t>(s), 4);
  for (std::uint32_t w : words) put(b, w, 4);
  return b;
}

class BitmapFilesTest : public testing::Test {
 protected:
  std::string path(const std::string& name) {
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string p = testing::TempDir() + "bitmap_files_test." + std::to_string(getpid()) + "." + name;
    m_paths.push_back(p);
    return p;
  }
  std::string file(const std::string& name, const Bytes& bytes) {
    const std::string p = path(name);
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a test opens it.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static Bytes contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void TearDown() override {
    // Paths that were handed out but never created are in the list too; the failed removal is
    // ignored.
    for (const std::string& p : m_paths) std::remove(p.c_str());
  }

 private:
  std::vector<std::string> m_paths;
};

template <int dim>
void expectSameSet(const Set<dim>& actual, const Set<dim>& expected) {
  for (int i = 0; i < dim; ++i) {
    EXPECT_EQ(actual.getActualWidth(i), expected.getActualWidth(i)) << "axis " << i;
    EXPECT_EQ(actual.getPaddedBitWidth()[i], expected.getPaddedBitWidth()[i]) << "axis " << i;
  }
  EXPECT_EQ(wordsOf<dim>(actual), wordsOf<dim>(expected));
}

TEST_F(BitmapFilesTest, RoundTrips) {
  const std::string p = path("round");
  for (const Coords<2>& sizes : {Coords<2>{33, 2}, Coords<2>{1, 1}, Coords<2>{64, 7}, Coords<2>{100, 40}}) {
    const Set<2> set = randomSet<2>(sizes, 0.4, 3);
    set.writeToFile(p.c_str(), 0);
    // The target starts out with a size that matches none of the four, so reading has to replace
    // its sizes along with its words.
    Set<2> back(5, true);
    back.readFromFile(p.c_str());
    expectSameSet<2>(back, set);
  }
  for (int type : {17474, 21058}) {
    const Set<3> set = randomSet<3>({40, 3, 5}, 0.4, 4);
    // The same path held a longer picture before. Old bytes left behind it would make the read
    // fail, because extra data after the words is refused.
    set.writeToFile(p.c_str(), type);
    EXPECT_EQ(get(contents(p), 0, 2), static_cast<std::uint32_t>(type));
    Set<3> back;
    back.readFromFile(p.c_str());
    expectSameSet<3>(back, set);
  }
}

TEST_F(BitmapFilesTest, PictureLayout) {
  const int sizes[] = {33, 2};
  Set<2> set(sizes, true);
  set.setPixel({{0, 0}});
  set.setPixel({{32, 0}});
  set.setPixel({{9, 1}});
  const std::vector<BitmapT::Word> before = wordsOf<2>(set);
  const std::string p = path("layout.bmp");
  set.writeToFile(p.c_str(), 17474);
  const Bytes b = contents(p);
  // Width 33 pads to 64 bits or 8 bytes a row, so two rows after the 62-byte header give 78 bytes.
  ASSERT_EQ(b.size(), 78u);
  struct Field {
    std::size_t offset;
    int size;
    std::uint32_t value;
  };
  const Field fields[] = {{0, 2, 19778}, {2, 4, 78},  {6, 2, 0},  {8, 2, 0},  {10, 4, 62}, {14, 4, 40},
                          {18, 4, 33},   {22, 4, 2},  {26, 2, 1}, {28, 2, 1}, {30, 4, 0},  {34, 4, 0},
                          {38, 4, 0},    {42, 4, 0},  {46, 4, 2}, {50, 4, 0}, {54, 4, 0x00FFFFFF}, {58, 4, 0}};
  for (const Field& f : fields) EXPECT_EQ(get(b, f.offset, f.size), f.value) << "offset " << f.offset;
  const Bytes rows = b.substr(62);
  // In a picture the leftmost pixel is the top bit of a byte: pixel 9 is the second pixel of byte
  // 1, hence 0x40. The set itself counts from the lowest bit, so the order is turned round on the
  // way.
  const Bytes expectedRows = {'\x80', 0, 0, 0, '\x80', 0, 0, 0,  // row 0: pixels 0 and 32
                              0, '\x40', 0, 0, 0, 0, 0, 0};      // row 1: pixel 9
  EXPECT_EQ(rows, expectedRows);

  // In dimension 2 the type argument makes no difference: 0 and 17474 both give the picture type
  // 19778.
  set.writeToFile(p.c_str(), 0);
  EXPECT_EQ(contents(p), b);
  // The change of bit order for the file must not show in the set that was written.
  EXPECT_EQ(wordsOf<2>(set), before);
}

TEST_F(BitmapFilesTest, MultidimLayoutIsLittleEndianFieldByField) {
  const int sizes[] = {40, 3, 2};
  Set<3> set(sizes, true);
  set.setPixel({{37, 2, 1}});
  set.setPixel({{8, 0, 0}});
  const std::string p = path("layout.bd");
  set.writeToFile(p.c_str(), 17474);
  std::vector<std::uint32_t> words(12, 0);
  words[0] = 1u << 8;
  // Pixel (37, 2, 1) lies in word 1 + 2 * (2 + 3 * 1) = 11 at bit 37 - 32 = 5. Unlike in pictures,
  // bits are stored as they lie in the word.
  words[11] = 1u << 5;
  EXPECT_EQ(contents(p), multidimFile(17474, 3, 12, 40, {64, 3, 2}, words));
}

// Members are the pixels of the palette entry with the smaller value; spare row bits
// never become members.
TEST_F(BitmapFilesTest, PalettesAndSpareBitsOfPictures) {
  PictureFile plain;
  plain.width = 10;
  plain.height = 2;
  // In row 0, 0xC0 sets pixels 0 and 1, and 0x7F sets pixel 9 plus the spare bits 10 to 15. In row
  // 1, 0x40 sets pixel 9 and the last byte sets spare bit 31.
  plain.rows = Bytes{'\xC0', '\x7F', '\xFF', '\xFF', 0, '\x40', 0, '\x01'};  // spare bits set in both rows
  // Swapping the palette and flipping the bits describes the same picture, with members now stored
  // as 0 bits. Spare bits that are 0 must not turn into members when the reader inverts the rows.
  PictureFile inverted = plain;
  std::swap(inverted.palette0, inverted.palette1);
  for (char& c : inverted.rows) c = static_cast<char>(~c);
  PictureFile equalEntries = plain;
  // With equal entries neither is smaller; the 1 bits are then the members.
  equalEntries.palette1 = equalEntries.palette0;

  const int sizes[] = {10, 2};
  Set<2> expected(sizes, true);
  for (const Set<2>::Point& p : {Set<2>::Point{{0, 0}}, Set<2>::Point{{1, 0}}, Set<2>::Point{{9, 0}},
                                 Set<2>::Point{{9, 1}}}) {
    expected.setPixel(p);
  }
  for (const PictureFile* picture : {&plain, &inverted, &equalEntries}) {
    Set<2> set;
    set.readFromFile(file("palette.bmp", picture->bytes()).c_str());
    expectSameSet<2>(set, expected);
  }
}

TEST_F(BitmapFilesTest, HeaderWordCountAndPaddedWidthAreNotUsed) {
  // The header claims 999 words and a padded width of 7. The reader works both out from the actual
  // sizes instead: width 2 pads to 32, which gives 1 * 1 * 2 = 2 words.
  const std::string p = file("count.bd", multidimFile(21058, 3, 999, 2, {7, 1, 2}, {3, 2}));
  Set<3> set;
  set.readFromFile(p.c_str());
  EXPECT_EQ(set.getActualWidth(0), 2);
  EXPECT_EQ(set.getPaddedBitWidth()[0], 32);
  EXPECT_EQ(set.getLength(), 2u);
  EXPECT_EQ(wordsOf<3>(set), (std::vector<BitmapT::Word>{3, 2}));
}

// Every failure names its cause and leaves the set as it was.
TEST_F(BitmapFilesTest, ReadFailures) {
  // Width and height stay 0 here, so the expected message also shows that the bit depth is checked
  // before the sizes.
  PictureFile eightBits;
  eightBits.bits = 8;
  PictureFile zeroWidth;
  zeroWidth.height = 3;
  PictureFile topDown;
  topDown.width = 4;
  topDown.height = -2;
  // Eight bytes are right for two rows of one word each, so only the negative height is at fault.
  topDown.rows = Bytes(8, 0);
  PictureFile shortRows;
  shortRows.width = 40;
  shortRows.height = 2;
  // Width 40 needs 8 bytes a row, 16 in all; 12 bytes are too few and the 20 below too many.
  shortRows.rows = Bytes(12, 0);
  PictureFile longRows = shortRows;
  longRows.rows = Bytes(20, 0);
  const Bytes bd3 = multidimFile(17474, 3, 1, 5, {32, 1, 1}, {7});
  const Bytes bd4 = multidimFile(17474, 4, 1, 5, {32, 1, 1, 1}, {7});
  // These sizes need about 2^88 words, more than 64 bits can count, so the reader has to notice
  // the excess without relying on a wrapped product.
  const Bytes huge = multidimFile(17474, 3, 0, 2147483647, {0, 2147483647, 2147483647}, {7});
  const Bytes zeroAxis = multidimFile(17474, 3, 0, 5, {32, 0, 4}, {});

  struct Case {
    std::string name;
    Bytes bytes;
    int dim;
    enum { Runtime, EmbDim } kind;
    std::string message;  // "@" stands for the file's path
  };
  // The two kinds of mismatch differ: a multidim file read into a 2-dimensional set raises
  // EmbDimException, a picture read into a 3-dimensional one a plain runtime_error.
  const Case cases[] = {
      {"bd4", bd4, 3, Case::EmbDim, "When reading BmpHeader found dimension 4. Should be 3\n"},
      {"bm", PictureFile{}.bytes(), 3, Case::Runtime,
       "Got file type 19778. Should be 17474 (multidim bitmap) or 21058 (repset multidim bitmap) \n"},
      {"bd", bd3, 2, Case::EmbDim, "Got file type 17474. Should be 19778(classical 2 dim bitmap)\n"},
      {"bits", eightBits.bytes(), 2, Case::Runtime,
       "This is not a black and white image. Field bits must be one and is: 8 colors\n"},
      {"empty2", Bytes(), 2, Case::Runtime, "Bitmap file @ ends inside its header\n"},
      {"empty3", Bytes(), 3, Case::Runtime, "Bitmap file @ ends inside its header\n"},
      {"cut", bd3.substr(0, 20), 3, Case::Runtime, "Bitmap file @ ends inside its header\n"},
      {"cut2", PictureFile{}.bytes().substr(0, 40), 2, Case::Runtime, "Bitmap file @ ends inside its header\n"},
      {"zeroWidth", zeroWidth.bytes(), 2, Case::Runtime, "Bitmap file @ gives axis 0 the size 0; sizes must be positive\n"},
      {"topDown", topDown.bytes(), 2, Case::Runtime, "Bitmap file @ gives axis 1 the size -2; sizes must be positive\n"},
      {"zeroAxis", zeroAxis, 3, Case::Runtime, "Bitmap file @ gives axis 1 the size 0; sizes must be positive\n"},
      {"shortRows", shortRows.bytes(), 2, Case::Runtime,
       "Bitmap file @ holds 12 bytes after its header; its sizes need 16\n"},
      {"longRows", longRows.bytes(), 2, Case::Runtime,
       "Bitmap file @ holds 20 bytes after its header; its sizes need 16\n"},
      {"cutWords", bd3.substr(0, 28), 3, Case::Runtime,
       "Bitmap file @ holds 2 bytes after its header; its sizes need 4\n"},
      {"huge", huge, 3, Case::Runtime, "Bitmap file @ holds 4 bytes after its header; its sizes need 2^32 words or more\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = file(c.name, c.bytes);
    std::string message = c.message;
    if (message.find('@') != std::string::npos) message.replace(message.find('@'), 1, p);
    // Taking the base class lets one lambda serve sets of both dimensions.
    auto wordsOfBitmap = [](const BitmapT& b) { return std::vector<BitmapT::Word>(b.words(), b.wordsEnd()); };
    auto check = [&](auto& set) {
      const std::vector<BitmapT::Word> before = wordsOfBitmap(set);
      try {
        set.readFromFile(p.c_str());
        ADD_FAILURE() << "no failure";
      } catch (const EmbDimException& e) {
        EXPECT_EQ(c.kind, Case::EmbDim);
        EXPECT_EQ(e.what(), message);
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(c.kind, Case::Runtime);
        EXPECT_EQ(e.what(), message);
      }
      EXPECT_EQ(wordsOfBitmap(set), before);
      // Both target sets are built with width 9, which no file in the table has.
      EXPECT_EQ(set.getActualWidth(0), 9);
    };
    if (c.dim == 2) {
      Set<2> set = randomSet<2>({9, 3}, 0.5, 1);
      check(set);
    } else {
      Set<3> set = randomSet<3>({9, 3, 2}, 0.5, 1);
      check(set);
    }
  }

  Set<3> set;
  const std::string missing = path("missing");
  try {
    set.readFromFile(missing.c_str());
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "Cannot open bitmap file " + missing + " for reading\n");
  }
}

TEST_F(BitmapFilesTest, WriteFailures) {
  const Set<3> set = randomSet<3>({9, 3, 2}, 0.5, 1);
  const std::string noDirectory = path("no/such/directory");
  struct Case {
    std::string fileName;
    std::string message;
  };
  const Case cases[] = {
      {noDirectory, "Cannot create bitmap file " + noDirectory + "\n"},
      {"/dev/full", "Writing bitmap file /dev/full failed\n"},
  };
  for (const Case& c : cases) {
    try {
      set.writeToFile(c.fileName.c_str(), 17474);
      ADD_FAILURE() << "no failure for " << c.fileName;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }

  const int sizes[] = {5, 0};
  const Set<2> noRows(sizes, true);
  const std::string p = path("norows.bmp");
  try {
    noRows.writeToFile(p.c_str(), 0);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "Cannot write a set with axis 1 of size 0 to bitmap file " + p + "\n");
  }
  // The size is refused before the file is created, so nothing is left on disk.
  EXPECT_FALSE(std::ifstream(p).good());

  BmpHeader<3> header;
  header.fileType = 17474;
  // The header's dim field disagrees with its template argument, and write must refuse it.
  header.dim = 4;
  std::ostringstream out;
  try {
    header.write(out);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), std::string("When writing BmpHeader found dimension 4. Should be 3\n"));
  }
}

}  // namespace
