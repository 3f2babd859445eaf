# A level program stopped by a signal in its interval search keeps the grades it finished.
if(VORREL_SYSTEM_PYTHON)
  add_test(NAME e2e.stopped.vorrelLevel
    COMMAND ${VORREL_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/stopped/stopped_run.py
      --program $<TARGET_FILE:vorrelLevel>)
  set_tests_properties(e2e.stopped.vorrelLevel PROPERTIES LABELS e2e TIMEOUT 300)
endif()
