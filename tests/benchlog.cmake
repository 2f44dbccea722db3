# --- benchlog ---
# Readers, writers, compare and plots in-process on fixture files; the fuzz
# loop runs the readers on mutated real blocks (under ASan in build-asan);
# the HTML report is checked in headless Chromium.
if(TARGET benchlog_core64)
  suite_test(benchlog_tests BITS 64
    SOURCES benchlog_parse_test.cpp benchlog_output_test.cpp benchlog_stats_test.cpp benchlog_html_test.cpp
      benchlog_verdict_test.cpp benchlog_model_test.cpp benchlog_contention_test.cpp benchlog_options_test.cpp
    DEPENDS benchlog_core sysident)
  suite_test(benchlog_changes_tests BITS 64
    SOURCES benchlog_changes_test.cpp
    DEPENDS benchlog_core)
  suite_test(benchlog_fuzz_tests BITS 64 OPTIMIZE
    SOURCES benchlog_fuzz_test.cpp
    DEPENDS benchlog_core)
  # The report in headless Chromium (chromium is in the test packages).
  suite_test(benchlog_browser_tests BITS 64
    SOURCES benchlog_browser_test.cpp
    DEPENDS benchlog_core)
  foreach(t benchlog_tests benchlog_changes_tests benchlog_fuzz_tests benchlog_browser_tests)
    target_compile_definitions(${t} PRIVATE
      BENCHLOG_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/benchlog")
  endforeach()
endif()

# --- benchlog serve ---
# The service's pure parts and its SQLite store in-process; the running
# service (SQLite, and PostgreSQL in a throw-away cluster) through HTTP.
if(TARGET benchlog_serve64)
  suite_test(serve_tests BITS 64
    SOURCES serve_test.cpp serve_history_chart_test.cpp benchlog_serve_model_test.cpp serve_compare_cache_test.cpp
    DEPENDS benchlog_serve)
  suite_test(serve_changes_tests BITS 64
    SOURCES serve_changes_test.cpp
    DEPENDS benchlog_serve LABELS tsan)
  suite_test(serve_process_tests BITS 64
    SOURCES serve_process_test.cpp serve_contention_test.cpp
    DEPENDS benchlog_serve LABELS tsan)
  # Hostile clients (loopback only, bounded in count and time).
  suite_test(serve_hostile_tests BITS 64
    SOURCES serve_hostile_test.cpp
    DEPENDS benchlog_serve)
  foreach(t serve_tests serve_process_tests serve_changes_tests serve_hostile_tests)
    target_compile_definitions(${t} PRIVATE
      BENCHLOG_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/benchlog"
      BENCHLOG_BIN="$<TARGET_FILE:benchlog>")
  endforeach()
  add_dependencies(serve_process_tests benchlog)
  add_dependencies(serve_changes_tests benchlog)
  add_dependencies(serve_hostile_tests benchlog)
  # One ctest entry per database, so each stays short.  The service runs
  # under the sanitizers in their trees; the suppressions name only the
  # Debian libraries built without them.
  set(serve_env
    "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/serve_tsan.supp"
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/serve_lsan.supp")
  set_tests_properties(serve_process_tests PROPERTIES ENVIRONMENT "GTEST_FILTER=*sqlite;${serve_env}")
  add_test(NAME serve_process_tests_postgresql COMMAND serve_process_tests)
  set_tests_properties(serve_process_tests_postgresql PROPERTIES
    ENVIRONMENT "GTEST_FILTER=*postgresql;${serve_env}" LABELS tsan)
  set_tests_properties(serve_hostile_tests PROPERTIES ENVIRONMENT "GTEST_FILTER=*sqlite;${serve_env}")
  add_test(NAME serve_hostile_tests_postgresql COMMAND serve_hostile_tests)
  set_tests_properties(serve_hostile_tests_postgresql PROPERTIES
    ENVIRONMENT "GTEST_FILTER=*postgresql;${serve_env}")
endif()

# The change search's power table on generated histories (run by hand or by
# make bench; no test: it searches a few thousand histories).
if(TARGET benchlog_core64)
  add_executable(changes_power changes_power.cpp)
  target_link_libraries(changes_power PRIVATE benchlog_core64)
  target_include_directories(changes_power PRIVATE ${CMAKE_SOURCE_DIR})
  suite_bits_flags(changes_power 64)
endif()
