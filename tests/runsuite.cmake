# --- run-suite ---
# The suite driver with stand-in programs (once, in the plain tree: it runs
# no code of this build).
if(NOT SUITE_SANITIZE)
  add_test(NAME run_suite
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/run_suite.sh ${CMAKE_SOURCE_DIR}/tools/run-suite)
endif()
