# End-to-end cases of the two-set programs: every case directory under data/pair runs
# with each of the four programs.
# vorrel_add_e2e_cases comes from level.cmake, included before this file.
vorrel_add_e2e_cases(pair
  vorrelPairZ2 vorrelPairZ2 0.99 z2
  vorrelPair vorrelPair 0.99 integer
  vorrellinePairZ2 vorrellinePair 0.95 z2
  vorrellinePair vorrellinePair 0.95 integer)
