# With VORREL_REFERENCE_BIN set to the bin directory of another build (one whose results a
# change must not alter), runs each program against that build's program of the same name
# on images with many generators per level.
set(VORREL_REFERENCE_BIN "" CACHE PATH "bin directory of a reference build whose result files must be matched")
if(VORREL_REFERENCE_BIN)
  vorrel_add_program_comparisons(reference ${CMAKE_CURRENT_LIST_DIR}/reference/compare_with_reference.py
    ARGS --reference ${VORREL_REFERENCE_BIN}/@PROGRAM@)
endif()
