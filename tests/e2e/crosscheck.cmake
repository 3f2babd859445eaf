# Cross-check of every program's interval and Betti files against GUDHI's persistence of
# the same random level images (Debian's python3-gudhi, seen by /usr/bin/python3).
# Skipped (status 77) when GUDHI is not installed.
find_program(VORREL_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VORREL_SYSTEM_PYTHON)
  find_program(VORREL_SYSTEM_PYTHON NAMES python3)
endif()

# program target, input kind, coefficient field (2, or a large prime for the integers)
set(VORREL_CROSSCHECK_PROGRAMS
  vorrelLevel level prime   vorrelLevelZ2 level 2   vorrellineLevel level prime   vorrellineLevelZ2 level 2
  vorrelPair pair prime     vorrelPairZ2 pair 2     vorrellinePair pair prime     vorrellinePairZ2 pair 2)

list(LENGTH VORREL_CROSSCHECK_PROGRAMS vorrel_crosscheck_count)
math(EXPR vorrel_crosscheck_last "${vorrel_crosscheck_count} - 1")
foreach(i RANGE 0 ${vorrel_crosscheck_last} 3)
  math(EXPR k "${i} + 1")
  math(EXPR f "${i} + 2")
  list(GET VORREL_CROSSCHECK_PROGRAMS ${i} program)
  list(GET VORREL_CROSSCHECK_PROGRAMS ${k} kind)
  list(GET VORREL_CROSSCHECK_PROGRAMS ${f} field)
  if(NOT TARGET ${program} OR NOT VORREL_SYSTEM_PYTHON)
    continue()
  endif()
  add_test(NAME e2e.crosscheck.${program}
    COMMAND ${VORREL_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/crosscheck/crosscheck.py
      --program $<TARGET_FILE:${program}> --kind ${kind} --field ${field})
  set_tests_properties(e2e.crosscheck.${program} PROPERTIES
    LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 1800)
endforeach()
