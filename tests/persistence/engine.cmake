# The persistence engine (LevelFiltration and its result files), per coefficient variant.
vorrel_add_variant_test(engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/level_file_reader_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sublevel_set_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/inclusion_task_test.cpp ${CMAKE_CURRENT_LIST_DIR}/interval_task_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/matrix_store_test.cpp ${CMAKE_CURRENT_LIST_DIR}/matching_complexity_test.cpp
  VARIANT_LIBS vr_persistence)
