# Memory access benchmark: kernels and threads, the driver's rules and
# in-process runs through the frame (multi-threaded: also in the TSan tree),
# and the programs themselves run as subprocesses.
foreach(bits ${SUITE_BITS})
  foreach(test kernel driver)
    suite_test(memaccess_${test}_tests${bits} BITS ${bits}
      SOURCES memaccess_${test}_test.cpp
      DEPENDS memaccess_core LABELS tsan)
  endforeach()
endforeach()
foreach(bits ${SUITE_BITS})
  suite_test(memaccess_process_tests${bits} BITS ${bits}
    SOURCES memaccess_process_test.cpp)
  target_compile_definitions(memaccess_process_tests${bits} PRIVATE
    HOPSCAN="$<TARGET_FILE:hopscan${bits}>")
  add_dependencies(memaccess_process_tests${bits} hopscan${bits})
endforeach()
