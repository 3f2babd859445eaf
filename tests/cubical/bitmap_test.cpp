/*
 * Checks the bitmap of 32-bit words through its constructors, assignment, bit and word operations,
 * and failures. Most tests build a bitmap from a list of words, act on it, and compare the words
 * read back, so lengths count words while bit indices run through the words from the low bit up.
 * Two helpers turn an expected exception into its text, one for runtime errors and one for thrown
 * C strings. One test lowers the address-space limit of the whole process and must restore it
 * before the tests that follow.
 */
#include "cubical/bitmap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Word = BitmapT::Word;

BitmapT bitmapOf(const std::vector<Word>& words) {
  BitmapT bitmap(static_cast<std::uint32_t>(words.size()), false);
  std::memcpy(bitmap.words(), words.data(), words.size() * sizeof(Word));
  return bitmap;
}

std::vector<Word> wordsOf(const BitmapT& bitmap) {
  return std::vector<Word>(bitmap.words(), bitmap.words() + bitmap.getLength());
}

// Returns a fixed text when nothing is thrown, so a missing exception shows up as a mismatch in
// the caller's comparison. An exception of another type passes through and fails the test.
std::string runtimeErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no runtime_error";
}

// The length checks of several operators throw a plain const char*, which a handler for
// std::exception types would not catch.
std::string cStringText(const std::function<void()>& action) {
  try {
    action();
  } catch (const char* text) {
    return text;
  }
  return "no C string";
}

TEST(BitmapTest, EmptyBitmapHoldsNoWords) {
  for (bool clear : {false, true}) {
    BitmapT bitmap(0, clear);
    EXPECT_EQ(bitmap.getLength(), 0u);
    EXPECT_EQ(bitmap.words(), nullptr);
    EXPECT_EQ(bitmap.wordsEnd(), nullptr);
    EXPECT_TRUE(bitmap.isEmpty());
    EXPECT_EQ(bitmap.cardinality(), 0);
    EXPECT_TRUE(bitmap.bitBegin() == bitmap.bitEnd());
    BitmapT::BitIt it = bitmap.bitBegin();
    // On an empty range the search must report failure without reading a word, as there is no
    // array behind it.
    EXPECT_FALSE(it.nextSetBit());
  }
}

TEST(BitmapTest, ClearedAndCopiedWords) {
  BitmapT cleared(5, true);
  EXPECT_EQ(wordsOf(cleared), std::vector<Word>(5, 0));

  const BitmapT source = bitmapOf({1, 0x80000000u, 7});
  BitmapT copy(source, false);
  EXPECT_EQ(wordsOf(copy), wordsOf(source));
  EXPECT_NE(copy.words(), source.words());
  // Bit 67 is bit 3 of word 2. That word is 7 in the source, so the bit starts clear and can
  // become set there only if the two bitmaps share memory.
  copy.setBit(64 + 3);
  EXPECT_EQ(source.getBit(64 + 3), 0) << "copies must not share words";

  BitmapT zeroed(source, true);
  EXPECT_EQ(zeroed.getLength(), 3u);
  EXPECT_TRUE(zeroed.isEmpty());
}

TEST(BitmapTest, AdoptsAndSwapsWithoutCopying) {
  // The test never deletes this array: the bitmap built from the pointer keeps it, and the swap
  // hands it to the other bitmap.
  Word* words = new Word[2]{3, 4};
  BitmapT adopted(2, words);
  EXPECT_EQ(adopted.words(), words);
  EXPECT_EQ(adopted.wordsEnd(), words + 2);

  BitmapT other = bitmapOf({9});
  const Word* otherWords = other.words();
  adopted.swap(other);
  EXPECT_EQ(adopted.words(), otherWords);
  EXPECT_EQ(adopted.getLength(), 1u);
  EXPECT_EQ(other.words(), words);
  EXPECT_EQ(other.getLength(), 2u);
}

TEST(BitmapTest, AssignmentCopiesAndSelfAssignmentKeepsWords) {
  BitmapT target = bitmapOf({1, 2, 3, 4});
  const BitmapT source = bitmapOf({5, 6});
  target = source;
  EXPECT_EQ(wordsOf(target), wordsOf(source));
  EXPECT_NE(target.words(), source.words());

  const Word* before = target.words();
  BitmapT& self = target;
  // Both sides are the same object here. Releasing the old array before copying would lose the
  // words, so the pointer must stay as it was.
  target = self;
  EXPECT_EQ(target.words(), before);
  EXPECT_EQ(wordsOf(target), (std::vector<Word>{5, 6}));
}

TEST(BitmapTest, LengthLimitIsTwoToTheThirtyWords) {
  // 2^30 words of 4 bytes are 2^32 bytes. The length is refused whether or not clearing is asked
  // for.
  EXPECT_EQ(runtimeErrorText([] { BitmapT(1u << 30, false); }),
            "Requested bitmap length of 1073741824 words exceeds the size of long (when counted in bytes)");
  EXPECT_EQ(runtimeErrorText([] { BitmapT(0xFFFFFFFFu, true); }),
            "Requested bitmap length of 4294967295 words exceeds the size of long (when counted in bytes)");
}

TEST(BitmapTest, FailedAssignmentKeepsTheTargetUsable) {
  // A source of 2^30 words that is never read: assignment refuses it before copying.
  BitmapT huge(1u << 30, new Word[1]);
  BitmapT target = bitmapOf({11, 12});
  EXPECT_EQ(runtimeErrorText([&] { target = huge; }),
            "Requested bitmap length of 1073741824 words exceeds the size of long (when counted in bytes)");
  EXPECT_EQ(target.getLength(), 2u);
  EXPECT_EQ(wordsOf(target), (std::vector<Word>{11, 12}));
  // Copying the target once more shows that it still has a valid length and array after the failed
  // assignment.
  BitmapT freshTarget(0, false);
  freshTarget = target;
  EXPECT_EQ(wordsOf(freshTarget), (std::vector<Word>{11, 12}));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro for AddressSanitizer, while Clang answers through __has_feature. That query
// has its own nested #if, since a preprocessor without it could not parse the expression.
#define VORREL_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORREL_ADDRESS_SANITIZED 1
#endif
#endif

TEST(BitmapTest, FailedAllocationReportsTheByteCount) {
#ifndef VORREL_ADDRESS_SANITIZED
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit limited = saved;
  // A limit of 2147483648 bytes lies below the 4294967292 bytes requested, so the allocation fails
  // however much memory the machine has.
  limited.rlim_cur = rlim_t{2} << 30;
  // A soft limit above the hard one would be rejected by setrlimit.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limited.rlim_cur) limited.rlim_cur = saved.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  // One word below the refused length, so the length check passes and the allocation itself is
  // what fails.
  const std::string text = runtimeErrorText([] { BitmapT((1u << 30) - 1, false); });
  // Restored before the text is compared, so the tests that follow get the old limit back whatever
  // the outcome.
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_EQ(text, "Memory request for bitmap of 4294967292 bytes failed");
#else
  GTEST_SKIP() << "address space cannot be limited under AddressSanitizer";
#endif
}

TEST(BitmapTest, IndexedBitsAndWordOperations) {
  BitmapT bitmap(3, true);
  bitmap.setBit(0);
  // Bit 37 is bit 5 of word 1, bit 38 is bit 6 of the same word, and bit 95 is the top bit of word
  // 2.
  bitmap.setBit(37);
  bitmap.setBit(95);
  bitmap.toggleBit(37);
  bitmap.toggleBit(38);
  bitmap.clearBit(0);
  EXPECT_EQ(wordsOf(bitmap), (std::vector<Word>{0, 1u << 6, 1u << 31}));
  EXPECT_EQ(bitmap.getBit(38), 1);
  EXPECT_EQ(bitmap.getBit(37), 0);
  EXPECT_EQ(bitmap.cardinality(), 2);

  bitmap.complement();
  EXPECT_EQ(wordsOf(bitmap), (std::vector<Word>{0xFFFFFFFFu, ~(1u << 6), ~(1u << 31)}));
  // Of the 96 bits, 2 were set before, so 94 are set after the complement.
  EXPECT_EQ(bitmap.cardinality(), 94);
  bitmap.clear();
  EXPECT_TRUE(bitmap.isEmpty());
}

TEST(BitmapTest, ReversalsOfBitsAndBytes) {
  // The top byte 0x12 reads 0x48 backwards and lands in the lowest byte. Reversing the bytes then
  // brings 0x48 back to the top.
  BitmapT bitmap = bitmapOf({0x00000001u, 0x12345678u});
  bitmap.reverseBitsInWords();
  EXPECT_EQ(wordsOf(bitmap), (std::vector<Word>{0x80000000u, 0x1E6A2C48u}));
  bitmap.reverseBytesInWords();
  EXPECT_EQ(wordsOf(bitmap), (std::vector<Word>{0x00000080u, 0x482C6A1Eu}))
      << "both reversals together reverse the bits inside each byte";
}

TEST(BitmapTest, CardinalityAgreesWithBitByBitCount) {
  std::mt19937 random(7);
  BitmapT bitmap(257, false);
  // The AND of two random words leaves about a quarter of the bits set. Each word is written here,
  // so the bitmap need not be cleared first.
  for (Word* w = bitmap.words(); w != bitmap.wordsEnd(); ++w) *w = random() & random();
  std::int64_t expected = 0;
  for (std::uint64_t i = 0; i < 32 * 257; ++i) expected += bitmap.getBit(i);
  EXPECT_EQ(bitmap.cardinality(), expected);
  EXPECT_FALSE(bitmap.isEmpty());
}

// Both counts, whichever one popCount takes on this processor, on edge and random words.
TEST(BitmapTest, PopCountsAgreeWithBitByBitCount) {
  std::vector<Word> words = {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x55555555u, 0xAAAAAAAAu};
  std::mt19937 random(11);
  for (int i = 0; i < 200; ++i) words.push_back(random());
  for (const Word w : words) {
    int expected = 0;
    for (int bit = 0; bit < 32; ++bit) expected += (w >> bit) & 1u;
    EXPECT_EQ(BitmapT::popCount(w), expected) << std::hex << w;
    EXPECT_EQ(BitmapT::halvingPopCount(w), expected) << std::hex << w;
  }
}

TEST(BitmapTest, PopCountUsesTheInstructionWhereCompiledInAndTheProcessorHasIt) {
#if VORREL_X86_POPCNT
  __builtin_cpu_init();
  // The flag has to follow the processor found at run time, not just the build.
  EXPECT_EQ(BitmapT::hardwarePopCount, __builtin_cpu_supports("popcnt") != 0);
#else
  EXPECT_FALSE(BitmapT::hardwarePopCount);
#endif
}

// The operators act as set operations: -= removes the bits of the other bitmap, *= intersects, +=
// unites, and <= tests for a subset. So 1100 minus 1010 is 0100, and a <= b fails because bit 2 is
// missing from b.
TEST(BitmapTest, TwoOperandOperations) {
  const BitmapT a = bitmapOf({0b1100, 0xF0});
  const BitmapT b = bitmapOf({0b1010, 0xF0});
  BitmapT difference(a);
  difference -= b;
  EXPECT_EQ(wordsOf(difference), (std::vector<Word>{0b0100, 0}));
  BitmapT intersection(a);
  intersection *= b;
  EXPECT_EQ(wordsOf(intersection), (std::vector<Word>{0b1000, 0xF0}));
  BitmapT unionSet(a);
  unionSet += b;
  EXPECT_EQ(wordsOf(unionSet), (std::vector<Word>{0b1110, 0xF0}));

  EXPECT_TRUE(a == BitmapT(a));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(intersection <= a);
  EXPECT_TRUE(a <= unionSet);
  EXPECT_FALSE(a <= b);
  EXPECT_FALSE(unionSet <= a);
}

TEST(BitmapTest, DifferentLengthsThrowAndChangeNothing) {
  BitmapT two = bitmapOf({1, 2});
  const BitmapT three = bitmapOf({4, 5, 6});
  const std::string compare = "Request to compare two bitmaps of different length\n";
  EXPECT_EQ(cStringText([&] { (void)(two == three); }), compare);
  EXPECT_EQ(cStringText([&] { (void)(two <= three); }), compare);
  EXPECT_EQ(cStringText([&] { two *= three; }), "Request to multiply two bitmaps of different length\n");
  EXPECT_EQ(cStringText([&] { two += three; }), "Request to add two bitmaps of different length\n");
  // Unlike the other operators, subtraction throws a runtime_error, which names the target's
  // length first.
  EXPECT_EQ(runtimeErrorText([&] { two -= three; }), "Request to assign to a bitmap of different lengths: 2 and 3");
  EXPECT_EQ(wordsOf(two), (std::vector<Word>{1, 2}));
  EXPECT_EQ(wordsOf(three), (std::vector<Word>{4, 5, 6}));
}

}  // namespace
