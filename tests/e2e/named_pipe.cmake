# Level files read through named pipes: each is opened and read once, in either dimension.
foreach(program_kind vorrelLevel:level vorrelPair:pair)
  string(REPLACE ":" ";" program_kind ${program_kind})
  list(GET program_kind 0 program)
  list(GET program_kind 1 kind)
  add_test(NAME e2e.named_pipe.${program}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/named_pipe/read_through_pipe.py
      --program $<TARGET_FILE:${program}> --kind ${kind})
  set_tests_properties(e2e.named_pipe.${program} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
