#ifndef VORREL_PERSISTENCE_LEVEL_WORKING_SET_H
#define VORREL_PERSISTENCE_LEVEL_WORKING_SET_H

#include <algorithm>
#include <cstdint>

#include "homology/chain_transport.h"

// The most bytes of scratch that each thread helping a loop of a level holds there, whatever
// the level: one scratch sum, bounded between the loop's chains (a chain in progress adds
// about its own terms, which the level's estimate counts).
inline std::uint64_t loopScratchBytesPerThread(int dim) {
  return dim == 2 ? ChainTransport<2>::scratchBytesPerThread : ChainTransport<3>::scratchBytesPerThread;
}

// What the scratch sums of the loops inside the levels take at most, held back from the
// budget once for the task: each of `threads` threads helps one loop at a time and holds one
// sum there.
inline std::uint64_t loopScratchBytes(int dim, int threads) {
  return static_cast<std::uint64_t>(std::max(threads, 1)) * loopScratchBytesPerThread(dim);
}

// The estimated peak bytes of one level's homology and of its matrices from the level
// below (what the level adds to the process from its compute to the end of its link), from
// its shaved set: `cubes` full cubes in a box of `boxCubes` cube positions.
//
// Calibrated on the peak resident memory of runs of one thread (task=all, storeMatrices=0)
// on the smooth images of bench/bench_level.py, over the most cubes a level of the run
// kept after shaving: 2-D 1000^2 x 100 levels 96 bytes per cube, 4000^2 x 20 levels 58;
// 3-D 128^3 x 100 levels 267, 256^3 x 20 levels 405 (the whole process, so an upper
// bound of what a level adds). Images of noise cost more per cube near their middle
// levels (up to about 430 bytes in 2-D and 1300 in 3-D): the figures below cover smooth
// images with room to spare, and the pipeline learns from the heap when the levels take
// more. The box costs about 3 bytes per position in 2-D and 7 in 3-D (the sets of cubes
// and cells).
inline std::uint64_t levelWorkingSetBytes(int dim, std::uint64_t cubes, std::uint64_t boxCubes) {
  const std::uint64_t perCube = dim == 2 ? 300 : 600;
  const std::uint64_t perBoxCube = dim == 2 ? 4 : 8;
  const std::uint64_t fixed = std::uint64_t{4} << 20;
  return perCube * cubes + perBoxCube * boxCubes + fixed;
}

#endif
