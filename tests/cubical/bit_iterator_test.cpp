/*
 * Checks the iterator that addresses a single bit by a word pointer and a bit number from 0 to 31.
 * The tests build iterators in several ways, move them within and across words, change bits
 * through them and search for set bits. Positions are compared both as word and bit and as one
 * running index, which is 32 * word + bit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cubical/bitmap.h"

namespace {

using Word = BitmapT::Word;
using BitIt = BitmapT::BitIt;

// The words start uncleared because the copy overwrites all of them.
BitmapT bitmapOf(const std::vector<Word>& words) {
  BitmapT bitmap(static_cast<std::uint32_t>(words.size()), false);
  std::memcpy(bitmap.words(), words.data(), words.size() * sizeof(Word));
  return bitmap;
}

TEST(BitIteratorTest, ConstructorsAgreeOnPositions) {
  BitmapT bitmap(4, true);
  // Index 70 is 2 * 32 + 6, hence word 2, bit 6.
  const BitIt byIndex(bitmap, std::uint64_t{70});
  EXPECT_EQ(byIndex.wIt, bitmap.words() + 2);
  EXPECT_EQ(byIndex.bit, 6);
  EXPECT_EQ(byIndex.bitIndex(), 70);
  EXPECT_TRUE(BitIt(bitmap, 2, 6) == byIndex);
  EXPECT_TRUE(BitIt(bitmap, BitmapT::PositionPair{2, 6}) == byIndex);
  const BitIt atWord(bitmap, bitmap.words() + 3);
  EXPECT_EQ(atWord.bitIndex(), 96);
  EXPECT_EQ(BitIt(bitmap).bitIndex(), 0);
  EXPECT_EQ(BitIt(bitmap).getOwner(), &bitmap);

  BitmapT other(4, true);
  // Moving to another bitmap keeps the word offset and bit but changes the owner and the base
  // pointer.
  const BitIt transferred(other, byIndex);
  EXPECT_EQ(transferred.wIt, other.words() + 2);
  EXPECT_EQ(transferred.bit, 6);
  EXPECT_EQ(transferred.getOwner(), &other);
}

TEST(BitIteratorTest, MovesByBitsAcrossWords) {
  struct Move {
    int fromBit;
    int by;
    int wordShift;
    int toBit;
  };
  // Negative sums must round down, not toward zero: bit 9 moved by -75 gives -66 = -3 * 32 + 30,
  // so three words back at bit 30. Starting from word 6 of 12, the moves stay between words 3 and
  // 10.
  const Move moves[] = {
      {1, 31, 1, 0},   {0, -33, -2, 31}, {0, -32, -1, 0}, {7, 64, 2, 7},  {5, 0, 0, 5},
      {3, 28, 0, 31},  {31, 1, 1, 0},    {31, -31, 0, 0}, {4, -5, -1, 31}, {0, -1, -1, 31},
      {9, -75, -3, 30}, {30, 100, 4, 2},
  };
  BitmapT bitmap(12, true);
  for (const Move& move : moves) {
    BitIt it(bitmap, 6, move.fromBit);
    it += move.by;
    EXPECT_EQ(it.wIt - bitmap.words(), 6 + move.wordShift) << move.fromBit << " by " << move.by;
    EXPECT_EQ(it.bit, move.toBit) << move.fromBit << " by " << move.by;
    BitIt back(bitmap, 6, move.fromBit);
    // Subtracting the negated distance must land on the same place as adding it.
    back -= -move.by;
    EXPECT_TRUE(back == it);
  }
}

TEST(BitIteratorTest, SingleStepsCarryAndBorrow) {
  BitmapT bitmap(3, true);
  BitIt it(bitmap, 0, 31);
  ++it;
  EXPECT_EQ(it.wIt, bitmap.words() + 1);
  EXPECT_EQ(it.bit, 0);
  --it;
  EXPECT_EQ(it.wIt, bitmap.words());
  EXPECT_EQ(it.bit, 31);
  it.retreatInWord(30);
  it.retreatInWord();
  EXPECT_EQ(it.bit, 0);
  it.advanceInWord(3);
  it.advanceInWord();
  EXPECT_EQ(it.bit, 4);
  EXPECT_EQ(it.wIt, bitmap.words()) << "steps inside a word never carry";
}

TEST(BitIteratorTest, BitAccessThroughTheIterator) {
  BitmapT bitmap(2, true);
  BitIt it(bitmap, 1, 3);
  it.setBit();
  EXPECT_EQ(bitmap.words()[1], 8u);
  EXPECT_EQ(it.getBit(), 1);
  it.toggleBit();
  EXPECT_EQ(it.getBit(), 0);
  it.setBitTo(true);
  EXPECT_EQ(it.currentWord(), 8u);
  it.setBitTo(false);
  EXPECT_EQ(bitmap.words()[1], 0u);
  it.setBit();
  it.clearBit();
  EXPECT_TRUE(bitmap.isEmpty());
}

TEST(BitIteratorTest, OrderIsWordThenBit) {
  BitmapT bitmap(3, true);
  EXPECT_TRUE(BitIt(bitmap, 1, 31) < BitIt(bitmap, 2, 0));
  EXPECT_FALSE(BitIt(bitmap, 2, 0) < BitIt(bitmap, 1, 31));
  EXPECT_TRUE(BitIt(bitmap, 1, 3) < BitIt(bitmap, 1, 4));
  EXPECT_FALSE(BitIt(bitmap, 1, 4) < BitIt(bitmap, 1, 4));
  EXPECT_TRUE(BitIt(bitmap, 2, 31) < bitmap.bitEnd());
}

TEST(BitIteratorTest, NextSetBitCountsTheCurrentBitAndSkipsZeroWords) {
  // The set bits have the indices 5, 105 and 116; the zero words between and after them must be
  // skipped.
  const BitmapT bitmap = bitmapOf({1u << 5, 0, 0, 1u << 9 | 1u << 20, 0});
  BitIt it(bitmap, 0, 5);
  EXPECT_TRUE(it.nextSetBit());
  EXPECT_EQ(it.bitIndex(), 5);

  it = BitIt(bitmap, 0, 6);
  EXPECT_TRUE(it.nextSetBit());
  EXPECT_EQ(it.bitIndex(), 3 * 32 + 9);
  // The search counts the current bit, so without this step it would find bit 105 again.
  ++it;
  EXPECT_TRUE(it.nextSetBit());
  EXPECT_EQ(it.bitIndex(), 3 * 32 + 20);
  ++it;
  EXPECT_FALSE(it.nextSetBit());
  EXPECT_TRUE(it == bitmap.bitEnd());
  EXPECT_FALSE(it.nextSetBit()) << "at the end it stays there";
  EXPECT_TRUE(it == bitmap.bitEnd());

  const BitmapT zeros(3, true);
  BitIt none(zeros);
  EXPECT_FALSE(none.nextSetBit());
  EXPECT_TRUE(none == zeros.bitEnd());
}

TEST(BitIteratorTest, NextSetBitInWordStaysInItsWord) {
  const BitmapT bitmap = bitmapOf({1u << 5 | 1u << 31, 1});
  BitIt it(bitmap, 0, 6);
  EXPECT_TRUE(it.nextSetBitInWord());
  EXPECT_EQ(it.bit, 31);
  ++it;
  EXPECT_TRUE(it.nextSetBitInWord());
  EXPECT_EQ(it.bitIndex(), 32);
  // With nothing left in the word, the search fails and leaves the iterator at bit 0 of the
  // following word, here the end of the bitmap.
  BitIt past(bitmap, 1, 1);
  EXPECT_FALSE(past.nextSetBitInWord());
  EXPECT_EQ(past.wIt, bitmap.wordsEnd());
  EXPECT_EQ(past.bit, 0);
}

TEST(BitIteratorTest, SetBitWalkMatchesBitByBitScan) {
  std::mt19937 random(11);
  BitmapT bitmap(200, true);
  // Repeated draws do no harm, since the expected list comes from reading the bits back.
  for (int k = 0; k < 150; ++k) bitmap.setBit(random() % (32 * 200));
  std::vector<std::int64_t> expected;
  for (std::uint64_t i = 0; i < 32 * 200; ++i) {
    if (bitmap.getBit(i)) expected.push_back(static_cast<std::int64_t>(i));
  }
  std::vector<std::int64_t> walked;
  for (BitIt it = bitmap.bitBegin(); it.nextSetBit(); ++it) walked.push_back(it.bitIndex());
  EXPECT_EQ(walked, expected);
}

}  // namespace
