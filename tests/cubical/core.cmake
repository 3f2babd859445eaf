# Word bitmap, full-cube set geometry and its iterators.
vorrel_add_test(vr_cubical_core_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/bitmap_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bit_iterator_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/eucl_bitset_geometry_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/pixel_iterators_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/coord_iterators_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/all_dimensions_test.cpp
  LIBS vr_cubical)
