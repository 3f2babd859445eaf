#ifndef VORREL_CUBICAL_TEXT_BITMAP_H
#define VORREL_CUBICAL_TEXT_BITMAP_H

// Text form of a word bitmap: one "0" or "1" per bit, bit 0 of word 0 first, each word
// least significant bit first, with a blank before every eighth digit after the first.

#include <iosfwd>

#include "cubical/bitmap.h"

std::ostream& operator<<(std::ostream& out, const BitmapT& bitmap);

// Reads digits up to the end of the input, skipping white space as the stream's settings
// say, and replaces the bitmap's words: ceil(n / 32) words for n digits, the bits after
// the last digit 0. Throws std::runtime_error, leaving the bitmap unchanged, for a
// character other than '0' or '1' and for a stream that fails before its end.
std::istream& operator>>(std::istream& in, BitmapT& bitmap);

#endif
