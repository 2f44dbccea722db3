# --- benchlog ---
# Readers, writers, compare and plots in-process on fixture files; the fuzz
# loop runs the readers on mutated real blocks (under ASan in build-asan);
# the HTML report is checked in headless Chromium.
if(TARGET benchlog_core64)
  suite_test(benchlog_tests BITS 64
    SOURCES benchlog_parse_test.cpp benchlog_output_test.cpp benchlog_stats_test.cpp benchlog_html_test.cpp
    DEPENDS benchlog_core)
  suite_test(benchlog_fuzz_tests BITS 64
    SOURCES benchlog_fuzz_test.cpp
    DEPENDS benchlog_core)
  # The report in headless Chromium (chromium is in the test packages).
  suite_test(benchlog_browser_tests BITS 64
    SOURCES benchlog_browser_test.cpp
    DEPENDS benchlog_core)
  if(SUITE_SANITIZE)
    target_compile_options(benchlog_fuzz_tests PRIVATE -O2)
  endif()
  foreach(t benchlog_tests benchlog_fuzz_tests benchlog_browser_tests)
    target_compile_definitions(${t} PRIVATE
      BENCHLOG_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/benchlog")
  endforeach()
endif()
