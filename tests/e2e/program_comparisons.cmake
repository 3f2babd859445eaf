# vorrel_add_program_comparisons(SUITE SCRIPT [ARGS ...]): one test
# e2e.SUITE.<program>, labelled e2e and SUITE, for each of vorrelLevel, vorrelLevelZ2,
# vorrelPair and vorrelPairZ2, running SCRIPT (under the system python found by
# crosscheck.cmake) with --program <its file> --kind level|pair and ARGS, in which
# @PROGRAM@ stands for the program's name.
function(vorrel_add_program_comparisons suite script)
  cmake_parse_arguments(ARG "" "" "ARGS" ${ARGN})
  foreach(entry vorrelLevel:level vorrelLevelZ2:level vorrelPair:pair vorrelPairZ2:pair)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 program)
    list(GET parts 1 kind)
    string(REPLACE "@PROGRAM@" ${program} args "${ARG_ARGS}")
    set(test e2e.${suite}.${program})
    add_test(NAME ${test}
      COMMAND ${VORREL_SYSTEM_PYTHON} ${script} --program $<TARGET_FILE:${program}> --kind ${kind} ${args})
    set_tests_properties(${test} PROPERTIES LABELS "e2e;${suite}" TIMEOUT 900)
  endforeach()
endfunction()
