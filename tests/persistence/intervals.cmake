# Interval computation of one grade (LevelPersistence, SparseMatrix), per coefficient variant.
# A search that loops fails at the timeout rather than holding up the run.
vorrel_add_variant_test(level_persistence_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/level_persistence_test.cpp
  VARIANT_LIBS vr_persistence
  TIMEOUT 120)
# Ranks of composed maps and the interval fallback built on them, per coefficient variant;
# a Euclid step that makes no progress fails at the timeout.
vorrel_add_variant_test(composed_ranks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/composed_ranks_test.cpp
  VARIANT_LIBS vr_persistence
  TIMEOUT 120)
# A sweep that runs out of memory side by side, by a failing operator new of its own.
vorrel_add_variant_test(sweep_memory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sweep_memory_test.cpp
  VARIANT_LIBS vr_persistence
  TIMEOUT 120)
# Intervals from the level image against ranks of boundary matrices, per coefficient variant.
vorrel_add_variant_test(sublevel_intervals_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sublevel_intervals_test.cpp
  VARIANT_LIBS vr_persistence
  TIMEOUT 120)
