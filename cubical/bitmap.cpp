/*
 * Owns and combines arrays of 32-bit words that serve as bit sets. Allocating constructors get
 * their array from one checked function, and ownership then moves only by swapping the length and
 * both pointers, so the destructor has one array to free. Whole-set operations walk the words from
 * begin to end; those with a second operand compare lengths first, since they step through both
 * arrays but test only one end. Counting takes words in pairs, by processor instruction or by
 * arithmetic.
 */
#include "cubical/bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "run/message_builder.h"

BitmapT::Word* BitmapT::allocate(std::uint32_t length) {
  if (length >= lengthLimit) {
    std::string message;
    message << "Requested bitmap length of " << length
            << " words exceeds the size of long (when counted in bytes)";
    throw std::runtime_error(message);
  }
  // With a null begin, end is null too, so the word loops run zero times and delete[] does
  // nothing.
  if (length == 0) return nullptr;
  try {
    return new Word[length];
  } catch (const std::bad_alloc&) {
    std::string message;
    message << "Memory request for bitmap of " << std::uint64_t{4} * length << " bytes failed";
    throw std::runtime_error(message);
  }
}

BitmapT::BitmapT(std::uint32_t length, bool clear)
    : length(length), begin(allocate(length)), end(begin + length) {
  if (clear) this->clear();
}

BitmapT::BitmapT(const BitmapT& other, bool clear)
    : length(other.length), begin(allocate(other.length)), end(begin + other.length) {
  if (clear) {
    this->clear();
  } else {
    std::copy(other.begin, other.end, begin);
  }
}

BitmapT::BitmapT(std::uint32_t length, Word* words) noexcept
    : length(length), begin(words), end(words + length) {}

// Starting from the empty state leaves the source with length 0 and null pointers, still valid to
// use or destroy.
BitmapT::BitmapT(BitmapT&& other) noexcept : length(0), begin(nullptr), end(nullptr) { swap(other); }

BitmapT::~BitmapT() { delete[] begin; }

BitmapT& BitmapT::operator=(const BitmapT& other) {
  if (this != &other) {
    // The copy is built before anything here changes, so a failed allocation leaves this bitmap
    // intact; the old words go with the local.
    BitmapT copy(other, false);
    swap(copy);
  }
  return *this;
}

BitmapT& BitmapT::operator=(BitmapT&& other) noexcept {
  // The former words are not freed here: they pass to the source and live as long as it does.
  swap(other);
  return *this;
}

void BitmapT::swap(BitmapT& other) noexcept {
  std::swap(length, other.length);
  std::swap(begin, other.begin);
  std::swap(end, other.end);
}

void BitmapT::clear() { std::fill(begin, end, Word{0}); }

void BitmapT::complement() {
  // Flips all 32 bits of a word, so spare bits that a caller keeps at 0 come out as 1.
  for (Word* w = begin; w != end; ++w) *w = ~*w;
}

void BitmapT::reverseBitsInWords() {
  for (Word* w = begin; w != end; ++w) {
    Word v = *w;
    // Swaps neighbouring bits, then pairs, then nibbles, and last the bytes: 0x00000001 becomes
    // 0x2, 0x8, 0x80 and finally 0x80000000.
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    *w = __builtin_bswap32(v);
  }
}

void BitmapT::reverseBytesInWords() {
  for (Word* w = begin; w != end; ++w) *w = __builtin_bswap32(*w);
}

namespace {

bool processorCountsBits() {
#if VORREL_X86_POPCNT
  // Needed because this runs during static initialisation, possibly before the runtime has filled
  // in its processor data.
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") != 0;
#else
  return false;
#endif
}

// Bit count of two words at once, by halving sums.
int halvingPopCount64(std::uint64_t w) {
  // Each 2-bit field now holds its own count; the next steps widen the fields to 4 and 8 bits. For
  // 0xFF the low byte goes 0xAA, 0x44, 8.
  w = w - ((w >> 1) & 0x5555555555555555u);
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  // The product gathers the sum of all eight byte counts in the top byte; at most 64, it cannot
  // overflow.
  return static_cast<int>((w * 0x0101010101010101u) >> 56);
}

template <typename CountPair>
std::int64_t countBits(const BitmapT::Word* w, const BitmapT::Word* end, CountPair countPair) {
  std::int64_t count = 0;
  for (; end - w >= 2; w += 2) {
    std::uint64_t pair;
    // Copying avoids reading 32-bit words through a 64-bit pointer, which alignment and aliasing
    // rules forbid; which half comes first does not affect the count.
    std::memcpy(&pair, w, sizeof pair);
    count += countPair(pair);
  }
  // An odd length leaves one word: 5 words make two pairs and this one.
  if (w != end) count += BitmapT::popCount(*w);
  return count;
}

}  // namespace

const bool BitmapT::hardwarePopCount = processorCountsBits();

std::int64_t BitmapT::cardinality() const {
#if VORREL_X86_POPCNT && defined(__x86_64__)
  if (hardwarePopCount) {
    return countBits(begin, end, [](std::uint64_t pair) {
      std::uint64_t n;
      __asm__("popcnt %1, %0" : "=r"(n) : "rm"(pair) : "cc");
      return static_cast<int>(n);
    });
  }
#endif
  return countBits(begin, end, halvingPopCount64);
}

bool BitmapT::isEmpty() const {
  return std::all_of(begin, end, [](Word w) { return w == 0; });
}

bool BitmapT::operator==(const BitmapT& other) const {
  if (length != other.length) throw "Request to compare two bitmaps of different length\n";
  return std::equal(begin, end, other.begin);
}

bool BitmapT::operator<=(const BitmapT& other) const {
  if (length != other.length) throw "Request to compare two bitmaps of different length\n";
  const Word* b = other.begin;
  for (const Word* a = begin; a != end; ++a, ++b) {
    // A bit left over is in this set but not in the other, so it is no subset: 1001 against 0111
    // leaves 1000.
    if ((*a & ~*b) != 0) return false;
  }
  return true;
}

BitmapT& BitmapT::operator-=(const BitmapT& other) {
  if (length != other.length) {
    std::string message;
    message << "Request to assign to a bitmap of different lengths: " << length << " and " << other.length;
    throw std::runtime_error(message);
  }
  const Word* b = other.begin;
  // Set difference: 0111 minus 0010 gives 0101; subtracting a bitmap from itself empties it.
  for (Word* a = begin; a != end; ++a, ++b) *a &= ~*b;
  return *this;
}

BitmapT& BitmapT::operator*=(const BitmapT& other) {
  if (length != other.length) throw "Request to multiply two bitmaps of different length\n";
  const Word* b = other.begin;
  for (Word* a = begin; a != end; ++a, ++b) *a &= *b;
  return *this;
}

BitmapT& BitmapT::operator+=(const BitmapT& other) {
  if (length != other.length) throw "Request to add two bitmaps of different length\n";
  const Word* b = other.begin;
  for (Word* a = begin; a != end; ++a, ++b) *a |= *b;
  return *this;
}
