# The interval task's loops and those inside each level, on one thread and on several,
# per coefficient variant.
vorrel_add_variant_test(persistence_parallel_loops_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parallel_loops_test.cpp ${CMAKE_CURRENT_LIST_DIR}/in_order_writes_test.cpp
  VARIANT_LIBS vr_persistence)
