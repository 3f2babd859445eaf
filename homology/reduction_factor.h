#ifndef VORREL_HOMOLOGY_REDUCTION_FACTOR_H
#define VORREL_HOMOLOGY_REDUCTION_FACTOR_H

#include <cstdint>

// Share of cells removed by a reduction, in percent, to four decimals with halves going up;
// 0 for an empty set.
inline double reductionFactor(std::int64_t before, std::int64_t after) {
  if (before == 0) return 0.0;
  const double scaled =
      static_cast<double>(before - after) * 1000000.0 / static_cast<double>(before) + 0.5;
  return static_cast<double>(static_cast<std::int64_t>(scaled)) / 10000.0;
}

#endif
