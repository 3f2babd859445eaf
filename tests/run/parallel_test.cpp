#include "run/parallel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

TEST(ParallelFor, CallsTheBodyOnceForEveryIndex) {
  for (std::size_t count : {0u, 1u, 2u, 1000u}) {
    std::vector<int> calls(count, 0);
    parallelFor(count, [&calls](std::size_t i) { ++calls[i]; });
    EXPECT_EQ(calls, std::vector<int>(count, 1)) << count;
  }
}

TEST(ParallelFor, RethrowsTheFailureOfABody) {
  EXPECT_THROW(parallelFor(100, [](std::size_t i) {
                 if (i == 37) throw std::runtime_error("body 37");
               }),
               std::runtime_error);
}
