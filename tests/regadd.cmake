# --- regadd ---
# Kernels, panel and log from fixtures, worker parking and priorities, and
# short in-process runs through the frame with a scripted window stand-in.
foreach(bits ${SUITE_BITS})
  suite_test(regadd_tests${bits} BITS ${bits}
    SOURCES regadd_kernel_test.cpp regadd_report_test.cpp regadd_driver_test.cpp
    DEPENDS regadd_core LABELS tsan)
endforeach()

# The priority test again as an unprivileged user (nobody when run as root).
if("64" IN_LIST SUITE_BITS)
  add_test(NAME regadd_priority_user
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/regadd_priority.sh $<TARGET_FILE:regadd_tests64>)
  set_tests_properties(regadd_priority_user PROPERTIES SKIP_RETURN_CODE 77)
endif()
