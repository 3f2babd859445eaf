/*
 * Checks which exceptions count as a failed allocation and what message such a failure gets once
 * the level is known. Failures are passed as std::exception_ptr, so they can be classified without
 * being thrown by the test, and the wrapped one is rethrown to read its text.
 */
#include "run/out_of_memory.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

TEST(OutOfMemory, KnowsTheFailedAllocationsOfTheLibrary) {
  struct Case {
    std::exception_ptr failure;
    bool outOfMemory;
  };
  // Besides std::bad_alloc and what derives from it, a std::runtime_error counts when its text
  // reads "Memory request for ... failed". The same words thrown as a plain std::string do not
  // count, and neither does a null pointer.
  const Case cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), true},
      {std::make_exception_ptr(std::bad_array_new_length()), true},
      {std::make_exception_ptr(std::runtime_error("Memory request for bitmap of 4294967292 bytes failed")), true},
      {std::make_exception_ptr(
           std::runtime_error("Memory request for ReducibleFreeChainComplex from set<GeneratorType2> failed")),
       true},
      {std::make_exception_ptr(std::runtime_error("Memory request failed")), false},
      {std::make_exception_ptr(std::runtime_error("Requested bitmap length of 1073741824 words exceeds the size of "
                                                  "long (when counted in bytes)")),
       false},
      {std::make_exception_ptr(std::string("Memory request for bitmap of 4 bytes failed")), false},
      {std::exception_ptr(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOutOfMemory(c.failure), c.outOfMemory);
}

TEST(OutOfMemory, NamesTheLevelAndTheReason) {
  const auto message = [](const std::exception_ptr& failure) {
    try {
      // Rethrowing is the way to reach the exception behind the pointer, which must not be null
      // here.
      std::rethrow_exception(outOfMemoryOnLevel(failure, 17));
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  };
  EXPECT_EQ(message(std::make_exception_ptr(std::bad_alloc())),
            "The computation ran out of memory on level 17 (std::bad_alloc)");
  EXPECT_EQ(message(std::make_exception_ptr(std::runtime_error("Memory request for bitmap of 8 bytes failed"))),
            "The computation ran out of memory on level 17 (Memory request for bitmap of 8 bytes failed)");
  // A reason too long for the message's own buffer is cut.
  const std::string longReason(2000, 'x');
  const std::string cut = message(std::make_exception_ptr(std::runtime_error(longReason)));
  // The text up to the bracket has 47 characters, and two of the reason make 49.
  EXPECT_EQ(cut.compare(0, 49, "The computation ran out of memory on level 17 (xx"), 0);
  // Uncut, the message would have 47 + 2000 + 1 = 2048 characters.
  EXPECT_LT(cut.size(), 512u);
}

}  // namespace
