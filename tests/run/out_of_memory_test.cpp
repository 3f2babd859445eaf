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
      std::rethrow_exception(outOfMemoryOnLevel(failure, 17));
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
  };
  EXPECT_EQ(message(std::make_exception_ptr(std::bad_alloc())),
            "The computation ran out of memory on level 17 (std::bad_alloc)");
  EXPECT_EQ(message(std::make_exception_ptr(std::runtime_error("Memory request for bitmap of 8 bytes failed"))),
            "The computation ran out of memory on level 17 (Memory request for bitmap of 8 bytes failed)");
}

}  // namespace
