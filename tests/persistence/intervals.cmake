# Interval computation of one grade (LevelPersistence, SparseMatrix), per coefficient variant.
vorrel_add_variant_test(level_persistence_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/level_persistence_test.cpp
  VARIANT_LIBS vr_persistence)
