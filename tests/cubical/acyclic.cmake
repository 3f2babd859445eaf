# Acyclic-configuration table, collar and shave.
vorrel_add_test(vr_cubical_acyclic_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/acyclic_table_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/cub_bitset_test.cpp
  LIBS vr_cubical)
