# Elementary intervals, cubes and cube sets with their text forms.
vorrel_add_test(vr_cubical_elementary_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/elementary_cube_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rep_set_test.cpp
  LIBS vr_cubical)
