# --- streamread (strider) ---
# Kernels and driver in-process in both word sizes (the whole runs start
# workers: tsan); the real programs as subprocesses (64-bit test binary).
foreach(bits ${SUITE_BITS})
  suite_test(streamread_tests${bits} BITS ${bits}
    SOURCES streamread_kernel_test.cpp streamread_driver_test.cpp
    DEPENDS streamread_core LABELS tsan)
endforeach()

if(TARGET strider64)
  suite_test(streamread_process_tests BITS 64
    SOURCES streamread_process_test.cpp)
  target_compile_definitions(streamread_process_tests PRIVATE
    STRIDER64="$<TARGET_FILE:strider64>")
  add_dependencies(streamread_process_tests strider64)
  if(TARGET benchlog)
    # A stopped run's block must read as cut.
    target_compile_definitions(streamread_process_tests PRIVATE
      BENCHLOG="$<TARGET_FILE:benchlog>")
    add_dependencies(streamread_process_tests benchlog)
  endif()
  if(TARGET strider32)
    target_compile_definitions(streamread_process_tests PRIVATE
      STRIDER32="$<TARGET_FILE:strider32>")
    add_dependencies(streamread_process_tests strider32)
  endif()
endif()

# A real load: strider64 alone and beside stress-ng on the same processors;
# only the second block is marked (skipped when the machine is busy anyway).
if(TARGET strider64 AND TARGET benchlog)
  add_test(NAME contention_load
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/contention_load.sh $<TARGET_FILE:strider64> $<TARGET_FILE:benchlog>)
  set_tests_properties(contention_load PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
