# Runs with several worker threads against runs with one, on seeded level images (plain
# Python: the system python found by crosscheck.cmake, without numpy).
set(VORREL_THREAD_PROGRAMS vorrelLevel level vorrelLevelZ2 level vorrelPair pair vorrelPairZ2 pair)
list(LENGTH VORREL_THREAD_PROGRAMS vorrel_thread_count)
math(EXPR vorrel_thread_last "${vorrel_thread_count} - 1")
foreach(i RANGE 0 ${vorrel_thread_last} 2)
  math(EXPR k "${i} + 1")
  list(GET VORREL_THREAD_PROGRAMS ${i} program)
  list(GET VORREL_THREAD_PROGRAMS ${k} kind)
  add_test(NAME e2e.threads.${program}
    COMMAND ${VORREL_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/threads/compare_threads.py
      --program $<TARGET_FILE:${program}> --kind ${kind})
  set_tests_properties(e2e.threads.${program} PROPERTIES LABELS "e2e;threads" TIMEOUT 900)
endforeach()
