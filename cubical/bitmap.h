#ifndef VORREL_CUBICAL_BITMAP_H
#define VORREL_CUBICAL_BITMAP_H

// The word bitmap under every bit set: an owned array of 32-bit words whose bits are
// the elements of a set; element k is bit k % 32 (least significant first) of word k / 32.

#include <cstdint>
#include <string>

#include "run/sanitizers.h"

// The inline popcnt instruction is compiled for x86 alone, and not under a sanitizer
// (which cannot check an instruction's memory operand).
#if (defined(__x86_64__) || defined(__i386__)) && !VORREL_SANITIZED
#define VORREL_X86_POPCNT 1
#else
#define VORREL_X86_POPCNT 0
#endif

class BitmapT {
 public:
  using Word = std::uint32_t;
  static constexpr int wordBits = 32;
  // Word counts from here on are refused, whatever the platform's long is.
  static constexpr std::uint32_t lengthLimit = std::uint32_t{1} << 30;

  // A position given as a word offset from the first word and a bit in that word.
  struct PositionPair {
    int wordOffset;
    std::uint8_t bit;
  };

  class BitIt;

  // Allocates `length` words, all 0 when `clear` is true, else left as allocated.
  // Throws std::runtime_error for 2^30 words or more and when the memory cannot be had.
  explicit BitmapT(std::uint32_t length = 0, bool clear = false);
  // The other's length; its words copied, or all 0 when `clear` is true.
  BitmapT(const BitmapT& other, bool clear);
  BitmapT(const BitmapT& other) : BitmapT(other, false) {}
  // Adopts `words`, an array of at least `length` words allocated with new[].
  BitmapT(std::uint32_t length, Word* words) noexcept;
  // From a text of "0" and "1" characters (cubical/text_bitmap.h): bit 0 of word 0 first,
  // ceil(n / 32) words for n digits. Throws as the text reader does.
  explicit BitmapT(const std::string& text);
  BitmapT(BitmapT&& other) noexcept;
  ~BitmapT();

  // Copies the other's words. On failure this bitmap keeps its former words.
  BitmapT& operator=(const BitmapT& other);
  BitmapT& operator=(BitmapT&& other) noexcept;
  void swap(BitmapT& other) noexcept;

  void clear();
  void complement();
  std::uint32_t getLength() const { return length; }
  const Word* words() const { return begin; }
  Word* words() { return begin; }
  const Word* wordsEnd() const { return end; }
  Word* wordsEnd() { return end; }

  // Indexed bit access; the index must be below 32 * length.
  int getBit(std::uint64_t i) const { return (begin[i >> 5] >> (i & 31)) & 1u; }
  void setBit(std::uint64_t i) { begin[i >> 5] |= Word{1} << (i & 31); }
  void clearBit(std::uint64_t i) { begin[i >> 5] &= ~(Word{1} << (i & 31)); }
  void toggleBit(std::uint64_t i) { begin[i >> 5] ^= Word{1} << (i & 31); }

  void reverseBitsInWords();
  void reverseBytesInWords();
  std::int64_t cardinality() const;
  bool isEmpty() const;
  BitIt bitBegin() const;
  BitIt bitEnd() const;

  // Two-operand operations; the lengths must match, else they throw and change nothing.
  bool operator==(const BitmapT& other) const;
  bool operator<=(const BitmapT& other) const;
  BitmapT& operator-=(const BitmapT& other);
  BitmapT& operator*=(const BitmapT& other);
  BitmapT& operator+=(const BitmapT& other);

  // Bit count: the popcnt instruction when compiled in and the processor has it (checked
  // once at start-up), else halving sums (the builtin is a library call on the baseline
  // instruction set).
  static int popCount(Word w) {
#if VORREL_X86_POPCNT
    if (hardwarePopCount) {
      Word n;
      __asm__("popcnt %1, %0" : "=r"(n) : "rm"(w) : "cc");
      return static_cast<int>(n);
    }
#endif
    return halvingPopCount(w);
  }
  static int halvingPopCount(Word w) {
    w = w - ((w >> 1) & 0x55555555u);
    w = (w & 0x33333333u) + ((w >> 2) & 0x33333333u);
    w = (w + (w >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((w * 0x01010101u) >> 24);
  }
  // True when popCount uses the instruction; false until the library's start-up code ran.
  static const bool hardwarePopCount;
  // The number of the lowest set bit; w must not be 0.
  static int lowestSetBit(Word w) { return __builtin_ctz(w); }

 protected:
  std::uint32_t length;
  Word* begin;
  Word* end;

 private:
  // Allocation rule of every allocating constructor: checks the limit, leaves the words
  // uninitialised, reports a failed allocation as std::runtime_error.
  static Word* allocate(std::uint32_t length);
};

// A bit position in a bitmap: the word, the bit in it and the bitmap walked. A plain
// value; no operation checks its position. Iterators write through to the words as a
// pointer does, also when obtained from a const bitmap.
class BitmapT::BitIt {
 public:
  Word* wIt;
  int bit;
  const BitmapT* owner;

  explicit BitIt(const BitmapT& bitmap) : wIt(bitmap.begin), bit(0), owner(&bitmap) {}
  BitIt(const BitmapT& bitmap, PositionPair position)
      : wIt(bitmap.begin + position.wordOffset), bit(position.bit), owner(&bitmap) {}
  // Bit 0 of `word`, a word of `bitmap`.
  BitIt(const BitmapT& bitmap, const Word* word) : wIt(const_cast<Word*>(word)), bit(0), owner(&bitmap) {}
  // The other iterator's word offset and bit, applied to `bitmap`.
  BitIt(const BitmapT& bitmap, const BitIt& other)
      : wIt(bitmap.begin + (other.wIt - other.owner->begin)), bit(other.bit), owner(&bitmap) {}
  BitIt(const BitmapT& bitmap, int wordOffset, int bitNumber)
      : wIt(bitmap.begin + wordOffset), bit(bitNumber), owner(&bitmap) {}
  BitIt(const BitmapT& bitmap, std::uint64_t bitIndex)
      : wIt(bitmap.begin + (bitIndex >> 5)), bit(static_cast<int>(bitIndex & 31)), owner(&bitmap) {}

  BitIt& operator++() {
    if (++bit == wordBits) {
      bit = 0;
      ++wIt;
    }
    return *this;
  }
  BitIt& operator--() {
    if (--bit < 0) {
      bit = wordBits - 1;
      --wIt;
    }
    return *this;
  }
  // Moves by n bits, forwards or backwards, across any number of words.
  BitIt& operator+=(std::int64_t n) {
    const std::int64_t target = bit + n;
    wIt += target >> 5;  // floor division by 32
    bit = static_cast<int>(target & 31);
    return *this;
  }
  BitIt& operator-=(std::int64_t n) { return *this += -n; }

  // Steps inside the current word; the caller keeps `bit` within 0 .. 31.
  void advanceInWord(int n) { bit += n; }
  void advanceInWord() { ++bit; }
  void retreatInWord(int n) { bit -= n; }
  void retreatInWord() { --bit; }

  Word& currentWord() const { return *wIt; }
  int getBit() const { return (*wIt >> bit) & 1u; }
  void setBit() const { *wIt |= Word{1} << bit; }
  void clearBit() const { *wIt &= ~(Word{1} << bit); }
  void toggleBit() const { *wIt ^= Word{1} << bit; }
  void setBitTo(bool flag) const {
    if (flag) {
      setBit();
    } else {
      clearBit();
    }
  }
  std::int64_t bitIndex() const { return std::int64_t{wordBits} * (wIt - owner->begin) + bit; }
  const BitmapT* getOwner() const { return owner; }

  bool operator<(const BitIt& other) const {
    return wIt < other.wIt || (wIt == other.wIt && bit < other.bit);
  }
  bool operator==(const BitIt& other) const { return wIt == other.wIt && bit == other.bit; }
  bool operator!=(const BitIt& other) const { return !(*this == other); }

  // Stops at the lowest set bit at or above `bit` in the current word and returns true;
  // else moves to bit 0 of the next word and returns false. The owner's end is not consulted.
  bool nextSetBitInWord() {
    if (bit < wordBits) {
      const Word rest = *wIt & (~Word{0} << bit);
      if (rest != 0) {
        bit = lowestSetBit(rest);
        return true;
      }
    }
    ++wIt;
    bit = 0;
    return false;
  }

  // Moves to the first set bit at or after the current position and returns true; when
  // there is none, stops at the end position (the owner's end, bit 0) and returns false.
  // Zero words are skipped whole.
  bool nextSetBit() {
    const Word* const stop = owner->end;
    if (wIt >= stop) return false;
    if (nextSetBitInWord()) return true;
    while (wIt < stop && *wIt == 0) ++wIt;
    if (wIt < stop) {
      bit = lowestSetBit(*wIt);
      return true;
    }
    bit = 0;
    return false;
  }
};

inline BitmapT::BitIt BitmapT::bitBegin() const { return BitIt(*this); }
inline BitmapT::BitIt BitmapT::bitEnd() const { return BitIt(*this, end); }

#include "cubical/text_bitmap.h"

#endif
