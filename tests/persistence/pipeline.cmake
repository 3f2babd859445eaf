# The level pipeline and its worker pool (the same in every coefficient variant).
vorrel_add_test(level_pipeline_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/level_pipeline_test.cpp
  LIBS vr_persistence_integer)
