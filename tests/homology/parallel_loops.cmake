# The loops inside one set's homology and its inclusion matrices, on one thread and on
# several, in every coefficient variant.
vorrel_add_variant_test(vr_homology_parallel_loops_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parallel_loops_test.cpp ${CMAKE_CURRENT_LIST_DIR}/side_by_side_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/elimination_ahead_test.cpp
  VARIANT_LIBS vr_homology)
