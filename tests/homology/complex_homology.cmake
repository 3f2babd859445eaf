# Counted references and the Smith-form homology of matrix chain complexes.
vorrel_add_test(homology_cref_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cref_test.cpp LIBS vr_run)
vorrel_add_variant_test(homology_complex_homology_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/complex_homology_test.cpp VARIANT_LIBS vr_homology)
