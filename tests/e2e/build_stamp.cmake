# The banner of every program carries the time of the program's last link.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(program vorrelLevel vorrelLevelZ2 vorrellineLevel vorrellineLevelZ2
                vorrelPair vorrelPairZ2 vorrellinePair vorrellinePairZ2)
  add_test(NAME e2e.build_stamp.${program}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_build_stamp.py
      --program $<TARGET_FILE:${program}>)
  set_tests_properties(e2e.build_stamp.${program} PROPERTIES LABELS e2e)
endforeach()
