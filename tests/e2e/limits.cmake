# A level program under a limit of its address space (numpy of the system python, found by
# crosscheck.cmake): threads that cannot start, levels that do not all fit at once, and images
# of noise.
if(VORREL_SYSTEM_PYTHON)
  add_test(NAME e2e.limits.vorrelLevel
    COMMAND ${VORREL_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/limits/address_space.py
      --program $<TARGET_FILE:vorrelLevel>)
  set_tests_properties(e2e.limits.vorrelLevel PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
