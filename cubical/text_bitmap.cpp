/*
 * Prints a bitmap as 0 and 1 digits and parses them back, the string constructor delegating to the
 * extraction operator, which collects words locally before touching its target.
 */
#include "cubical/text_bitmap.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/message_builder.h"

BitmapT::BitmapT(const std::string& text) : BitmapT(0, false) {
  std::istringstream in(text);
  in >> *this;
}

// A word at a time: its 32 digits in four groups, written in one block.
std::ostream& operator<<(std::ostream& out, const BitmapT& bitmap) {
  const BitmapT::Word* const words = bitmap.words();
  for (std::uint32_t w = 0; w < bitmap.getLength(); ++w) {
    // Room for 32 digits, three blanks between groups of eight and one leading blank on later
    // words: 36 characters, with no terminator.
    char text[36];
    int n = 0;
    if (w != 0) text[n++] = ' ';
    for (int bit = 0; bit < 32; ++bit) {
      if (bit != 0 && bit % 8 == 0) text[n++] = ' ';
      text[n++] = ((words[w] >> bit) & 1u) != 0 ? '1' : '0';
    }
    out.write(text, n);
  }
  return out;
}

std::istream& operator>>(std::istream& in, BitmapT& bitmap) {
  std::vector<BitmapT::Word> words;
  std::uint64_t digits = 0;
  char c;
  while (in >> c) {
    if (c != '0' && c != '1') {
      std::string message;
      message << "Incorrect character '" << c << "' found when reading bitmap. It must be 0 or 1! \n";
      throw std::runtime_error(message);
    }
    if (digits % 32 == 0) words.push_back(0);
    // Counting from 0, digit 33 goes to bit 1 of word 1.
    if (c == '1') words.back() |= BitmapT::Word{1} << (digits % 32);
    ++digits;
  }
  // The loop also stops on a read error, so only end of input counts as success.
  if (!in.eof()) throw std::runtime_error("Reading a bitmap failed before the end of its input\n");
  // A count beyond 32 bits is refused by the length limit as the largest count.
  BitmapT fresh(static_cast<std::uint32_t>(std::min<std::size_t>(words.size(), UINT32_MAX)), false);
  std::copy(words.begin(), words.end(), fresh.words());
  // Swapping last keeps the old contents if anything above throws.
  bitmap.swap(fresh);
  return in;
}
