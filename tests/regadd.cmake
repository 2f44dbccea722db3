# --- regadd ---
# Kernels, panel and log from fixtures, worker parking and priorities, and
# short in-process runs through the frame with a scripted window stand-in.
foreach(bits ${SUITE_BITS})
  suite_test(regadd_tests${bits} BITS ${bits}
    SOURCES regadd_kernel_test.cpp regadd_report_test.cpp regadd_driver_test.cpp
    DEPENDS regadd_core LABELS tsan)
endforeach()
