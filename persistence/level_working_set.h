#ifndef VORREL_PERSISTENCE_LEVEL_WORKING_SET_H
#define VORREL_PERSISTENCE_LEVEL_WORKING_SET_H

#include <cstdint>

// The estimated peak bytes of one level's homology and of its matrices from the level
// below (what the level adds to the process from its compute to the end of its link), from
// its shaved set: `cubes` full cubes in a box of `boxCubes` cube positions.
//
// Measured as the heap and mapped blocks that a step added to a run of one thread at its
// peak (all 20 levels of a run, in 2-D: smooth 2000^2 and 1000^2 images from
// bench/bench_level.py and a 1000^2 image of uniform noise; in 3-D: smooth 128^3 images and
// a 48^3 noise image; shaved and unshaved): the box costs about 3 bytes per position in
// 2-D and 7 in 3-D (the sets of cubes and cells); a cube at most 620 bytes in 2-D (noise
// around its middle levels; smooth images 90 to 290), in 3-D up to 950 on smooth images
// and 1850 on noise near its middle levels. The 2-D figure rounds the largest up; the 3-D
// one covers smooth images with a fifth to spare and leaves the few noisy levels above it
// to the pipeline's retry alone: at 1850 the 16 largest levels of the 128^3 bench image
// would be estimated at 24 GB, and a machine of 24 GB would compute them 11 at a time
// instead of 16, while they take 4 GB.
inline std::uint64_t levelWorkingSetBytes(int dim, std::uint64_t cubes, std::uint64_t boxCubes) {
  const std::uint64_t perCube = dim == 2 ? 700 : 1200;
  const std::uint64_t perBoxCube = dim == 2 ? 4 : 8;
  const std::uint64_t fixed = std::uint64_t{4} << 20;
  return perCube * cubes + perBoxCube * boxCubes + fixed;
}

#endif
