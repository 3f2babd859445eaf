# Cell sets, coreduction, reducible complex, per-set homology, chain transport and
# inclusion matrices, in every coefficient variant.
vorrel_add_variant_test(vr_homology_pipeline_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cub_cell_set_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reducible_complex_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pivot_elimination_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cell_set_homology_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/whole_box_homology_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_transport_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inclusion_matrices_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sparse_column_matrix_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inline_vector_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_column_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sparse_accumulator_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/projection_memo_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chunked_array_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/algebraic_log_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/share_queue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offset_lists_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/coefficient_overflow_test.cpp
  VARIANT_LIBS vr_homology)
# The scratch pool under failing allocations: its own executable, since it replaces the
# global allocation functions.
vorrel_add_test(vr_scratch_pool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scratch_pool_test.cpp LIBS vr_run)
