# --- fleet ---
# make fleet against SSH daemons on loopback addresses (root only;
# skipped otherwise), once, in the plain tree.
if(NOT SUITE_SANITIZE AND TARGET benchlog AND TARGET strider64)
  add_test(NAME fleet
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/fleet.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(fleet PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
# The judgement of each host's outcome line, as a table, and the
# comparison of many hosts as rows (no hosts needed).
if(NOT SUITE_SANITIZE)
  add_test(NAME fleet_outcome
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/fleet_outcome_test.py ${CMAKE_SOURCE_DIR})
  add_test(NAME fleet_compare
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/fleet_compare_test.py ${CMAKE_SOURCE_DIR})
endif()
