# With VORREL_REFERENCE_BIN set to the bin directory of another build (one whose results a
# change must not alter), runs each program against that build's program of the same name
# on images with many generators per level (numpy of the system python, found by
# crosscheck.cmake).
set(VORREL_REFERENCE_BIN "" CACHE PATH "bin directory of a reference build whose result files must be matched")
if(VORREL_REFERENCE_BIN)
  set(VORREL_REFERENCE_PROGRAMS vorrelLevel level vorrelLevelZ2 level vorrelPair pair vorrelPairZ2 pair)
  list(LENGTH VORREL_REFERENCE_PROGRAMS vorrel_reference_count)
  math(EXPR vorrel_reference_last "${vorrel_reference_count} - 1")
  foreach(i RANGE 0 ${vorrel_reference_last} 2)
    math(EXPR k "${i} + 1")
    list(GET VORREL_REFERENCE_PROGRAMS ${i} program)
    list(GET VORREL_REFERENCE_PROGRAMS ${k} kind)
    add_test(NAME e2e.reference.${program}
      COMMAND ${VORREL_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reference/compare_with_reference.py
        --program $<TARGET_FILE:${program}> --reference ${VORREL_REFERENCE_BIN}/${program} --kind ${kind})
    set_tests_properties(e2e.reference.${program} PROPERTIES LABELS "e2e;reference" SKIP_RETURN_CODE 77 TIMEOUT 900)
  endforeach()
endif()
