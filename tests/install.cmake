# --- install and packages ---
# Only in the tree that builds both word sizes without sanitizers: what
# make install and make deb ship.
if("32" IN_LIST SUITE_BITS AND "64" IN_LIST SUITE_BITS AND NOT SUITE_SANITIZE)
  # whetstone32/64 answer --version once their code reads its arguments
  # (it then calls print_version); until then --version would start a run.
  file(GLOB whetstone_sources ${CMAKE_SOURCE_DIR}/whetstone/*.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${whetstone_sources})
  set(whetstone_reads_arguments 0)
  foreach(source ${whetstone_sources})
    file(STRINGS ${source} calls REGEX "print_version\\(")
    if(calls)
      set(whetstone_reads_arguments 1)
    endif()
  endforeach()

  suite_test(install_tests BITS 64 SOURCES install_test.cpp DEPENDS platform)
  target_compile_definitions(install_tests PRIVATE
    SUITE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    SUITE_WHETSTONE_READS_ARGUMENTS=${whetstone_reads_arguments})
  set_tests_properties(install_tests PROPERTIES TIMEOUT 120 RESOURCE_LOCK install_manifest)

  add_test(NAME uninstall
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/uninstall.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(uninstall PROPERTIES TIMEOUT 120 RESOURCE_LOCK install_manifest)

  add_test(NAME package_tests
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(package_tests PROPERTIES TIMEOUT 180)
endif()
