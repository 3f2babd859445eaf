# End-to-end cases of the level programs: every case directory under data/level runs
# with each of the four programs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# vorrel_add_e2e_cases(FAMILY target banner version variant [target banner version variant ...])
# registers one test (label e2e) per case directory under data/FAMILY and per program.
function(vorrel_add_e2e_cases family)
  file(GLOB cases LIST_DIRECTORIES true ${CMAKE_CURRENT_LIST_DIR}/data/${family}/*)
  set(programs ${ARGN})
  list(LENGTH programs count)
  math(EXPR last "${count} - 1")
  foreach(case_dir IN LISTS cases)
    if(NOT EXISTS ${case_dir}/args.txt)
      continue()
    endif()
    get_filename_component(case ${case_dir} NAME)
    foreach(i RANGE 0 ${last} 4)
      math(EXPR b "${i} + 1")
      math(EXPR v "${i} + 2")
      math(EXPR w "${i} + 3")
      list(GET programs ${i} target)
      list(GET programs ${b} banner)
      list(GET programs ${v} version)
      list(GET programs ${w} variant)
      add_test(NAME e2e.${family}.${case}.${target}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_case.py
          --program $<TARGET_FILE:${target}> --banner ${banner} --version ${version}
          --variant ${variant} --case ${case_dir})
      set_tests_properties(e2e.${family}.${case}.${target} PROPERTIES LABELS e2e)
    endforeach()
  endforeach()
endfunction()

vorrel_add_e2e_cases(level
  vorrelLevel vorrelLevel 0.99 integer
  vorrelLevelZ2 vorrelLevelZ2 0.99 z2
  vorrellineLevel vorrellineLevel 0.96 integer
  vorrellineLevelZ2 vorrellineLevelZ2 0.96 z2)
