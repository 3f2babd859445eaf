#ifndef VORREL_PERSISTENCE_LEVEL_WORKING_SET_H
#define VORREL_PERSISTENCE_LEVEL_WORKING_SET_H

#include <cstdint>

// The estimated peak bytes of one level's homology and of its matrices from the level
// below, from its shaved set: `cubes` full cubes in a box of `boxCubes` cube positions.
// MEASURED BELOW
inline std::uint64_t levelWorkingSetBytes(int dim, std::uint64_t cubes, std::uint64_t boxCubes) {
  const std::uint64_t perCube = dim == 2 ? 400 : 1200;
  const std::uint64_t perBoxCube = 4;
  return perCube * cubes + perBoxCube * boxCubes + (std::uint64_t{4} << 20);
}

#endif
