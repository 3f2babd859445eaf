# Points, set operations, sub-boxes, cube import, bitmap files and the text bitmap.
vorrel_add_test(vr_cubical_library_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/eucl_bitset_points_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/eucl_bitset_set_ops_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/eucl_bitset_sub_box_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/eucl_bitset_import_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bitmap_files_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/text_bitmap_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/library_all_dimensions_test.cpp
  LIBS vr_cubical)
