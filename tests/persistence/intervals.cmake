# Interval computation of one grade (LevelPersistence, SparseMatrix), per coefficient variant.
# A search that loops fails at the timeout rather than holding up the run.
vorrel_add_variant_test(level_persistence_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/level_persistence_test.cpp
  VARIANT_LIBS vr_persistence
  TIMEOUT 120)
