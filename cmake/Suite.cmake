# Build rules shared by every subsystem.
#
# SUITE_BITS lists the word sizes built in this tree ("32;64" normally; the
# sanitizer tree builds only 64).  suite_library(NAME ...) makes NAME32 and/or
# NAME64; suite_program(NAME BITS ...) makes one executable of one word size.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
# -O2 for release builds; no -march=native so the programs run on any x86.
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
set(CMAKE_C_FLAGS_RELEASE "-O2")

option(SUITE_SANITIZE "Build 64-bit code with address and undefined-behaviour sanitizers" OFF)
option(SUITE_TSAN "Build 64-bit code with the thread sanitizer" OFF)
if(SUITE_SANITIZE OR SUITE_TSAN)
  set(SUITE_BITS 64 CACHE STRING "Word sizes to build")
else()
  set(SUITE_BITS "32;64" CACHE STRING "Word sizes to build")
endif()

# Floating-point results are compared with expected values: never contract
# a*b+c into FMA, never reassociate.
set(SUITE_COMMON_FLAGS -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(SUITE_TSAN)
  set(SUITE_SANITIZE ON)
  set(SUITE_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
else()
  set(SUITE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()

# 32-bit code is built for the i686 baseline with x87 floating point, so the
# 32-bit programs start, identify the machine and take their no-SSE paths on
# processors without SSE.  Code that needs SSE or SSE2 lives in files of its
# own, named with suite_sse_sources(); callers enter it only after CPUID has
# found the instruction set.  (On 64-bit code the flags change nothing.)
# Variables are stored at their own precision (-ffloat-store), and the x87
# unit runs at 53-bit precision (platform/x87_precision.cpp), so float and
# double figures come out as in the SSE arithmetic of the 64-bit build.
set(SUITE_32_FLAGS -m32 -march=i686 -mtune=generic -mfpmath=387 -ffloat-store)
set(SUITE_SSE_FLAGS -msse -msse2 -mfpmath=sse -fno-float-store)

# suite_sse_sources(file...): these files (of the calling directory) are
# compiled with SSE and SSE2 and scalar SSE arithmetic in the 32-bit build.
# Keep such files small and free of inline library code shared with other
# files: the linker keeps one copy of each inline function.
function(suite_sse_sources)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${SUITE_SSE_FLAGS})
endfunction()

function(suite_bits_flags target bits)
  target_compile_options(${target} PRIVATE ${SUITE_COMMON_FLAGS})
  if(bits EQUAL 32)
    target_compile_options(${target} PRIVATE ${SUITE_32_FLAGS})
    target_link_options(${target} PUBLIC -m32)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/x87_precision.cpp)
    endif()
  else()
    target_compile_options(${target} PRIVATE -m64)
  endif()
  if(SUITE_SANITIZE)
    target_compile_options(${target} PRIVATE ${SUITE_SANITIZE_FLAGS})
    target_link_options(${target} PUBLIC ${SUITE_SANITIZE_FLAGS})
  endif()
endfunction()

# suite_library(NAME SOURCES src... [DEPENDS lib...] [INCLUDES dir...])
# DEPENDS names libraries without their bitness suffix.
function(suite_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;INCLUDES;LINK" ${ARGN})
  foreach(bits ${SUITE_BITS})
    add_library(${name}${bits} STATIC ${ARG_SOURCES})
    suite_bits_flags(${name}${bits} ${bits})
    target_include_directories(${name}${bits} PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
    target_compile_definitions(${name}${bits} PUBLIC SUITE_BITS=${bits})
    foreach(dep ${ARG_DEPENDS})
      target_link_libraries(${name}${bits} PUBLIC ${dep}${bits})
    endforeach()
    if(ARG_LINK)
      target_link_libraries(${name}${bits} PUBLIC ${ARG_LINK})
    endif()
  endforeach()
endfunction()

# suite_program(NAME BITS bits SOURCES src... DEPENDS lib... [LINK extra...])
# Only made when BITS is among SUITE_BITS.
function(suite_program name)
  cmake_parse_arguments(ARG "" "BITS" "SOURCES;DEPENDS;LINK" ${ARGN})
  if(NOT ARG_BITS IN_LIST SUITE_BITS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  suite_bits_flags(${name} ${ARG_BITS})
  target_compile_definitions(${name} PRIVATE SUITE_BITS=${ARG_BITS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  foreach(dep ${ARG_DEPENDS})
    target_link_libraries(${name} PRIVATE ${dep}${ARG_BITS})
  endforeach()
  if(ARG_LINK)
    target_link_libraries(${name} PRIVATE ${ARG_LINK})
  endif()
endfunction()

# GoogleTest: the 64-bit library Debian's libgtest-dev ships, except under
# the thread sanitizer (whose tree must see gtest's own locking); otherwise,
# and for 32-bit code, built from the sources it installs.
set(SUITE_GTEST_ROOT /usr/src/googletest/googletest)
find_package(Threads REQUIRED)
find_package(GTest QUIET)
foreach(bits ${SUITE_BITS})
  if(bits EQUAL 64 AND NOT SUITE_TSAN AND TARGET GTest::gtest_main)
    add_library(gtest64 INTERFACE)
    target_link_libraries(gtest64 INTERFACE GTest::gtest_main GTest::gtest Threads::Threads)
    continue()
  endif()
  add_library(gtest${bits} STATIC
    ${SUITE_GTEST_ROOT}/src/gtest-all.cc ${SUITE_GTEST_ROOT}/src/gtest_main.cc)
  target_include_directories(gtest${bits} SYSTEM PUBLIC ${SUITE_GTEST_ROOT}/include)
  target_include_directories(gtest${bits} PRIVATE ${SUITE_GTEST_ROOT})
  target_link_libraries(gtest${bits} PUBLIC Threads::Threads)
  if(bits EQUAL 32)
    target_compile_options(gtest${bits} PRIVATE ${SUITE_32_FLAGS})
    target_link_options(gtest${bits} PUBLIC -m32)
  endif()
  if(SUITE_SANITIZE)
    target_compile_options(gtest${bits} PRIVATE ${SUITE_SANITIZE_FLAGS})
    target_link_options(gtest${bits} PUBLIC ${SUITE_SANITIZE_FLAGS})
  endif()
endforeach()

# The test files' own code is built -O1 in release trees: the code under
# test (the libraries, the programs) keeps -O2, and the tests' bodies of
# assertion macros and literal fixtures build a quarter faster.
set(SUITE_TEST_FLAGS $<$<CONFIG:Release>:-O1>)

# The headers every test file parses (GoogleTest, and nlohmann/json for the
# 64-bit ones: benchlog's tests) precompiled once per word size and shared
# by the test targets, whose flags match theirs (suite_test OPTIMIZE ones
# excepted).
# (The object library needs a source of its own: an empty one.)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/test_pch.cpp CONTENT "")
foreach(bits ${SUITE_BITS})
  add_library(suite_test_pch${bits} OBJECT ${CMAKE_BINARY_DIR}/generated/test_pch.cpp)
  suite_bits_flags(suite_test_pch${bits} ${bits})
  target_compile_options(suite_test_pch${bits} PRIVATE ${SUITE_TEST_FLAGS})
  target_compile_definitions(suite_test_pch${bits} PRIVATE SUITE_BITS=${bits})
  target_link_libraries(suite_test_pch${bits} PRIVATE gtest${bits})
  target_precompile_headers(suite_test_pch${bits} PRIVATE <gtest/gtest.h>)
  if(bits EQUAL 64)
    find_package(nlohmann_json 3 REQUIRED)
    target_link_libraries(suite_test_pch${bits} PRIVATE nlohmann_json::nlohmann_json)
    target_precompile_headers(suite_test_pch${bits} PRIVATE <nlohmann/json.hpp>)
  endif()
endforeach()

# suite_test(NAME BITS bits [OPTIMIZE] SOURCES src... DEPENDS lib... [LINK extra...])
# makes test binary NAME (run by ctest) from gtest sources.  OPTIMIZE: -O2
# in every tree, the sanitizer trees too (a long loop that must stay short).
function(suite_test name)
  cmake_parse_arguments(ARG "OPTIMIZE" "BITS" "SOURCES;DEPENDS;LINK;LABELS" ${ARGN})
  if(NOT ARG_BITS IN_LIST SUITE_BITS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  suite_bits_flags(${name} ${ARG_BITS})
  target_compile_definitions(${name} PRIVATE SUITE_BITS=${ARG_BITS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_OPTIMIZE)
    # Not the shared precompiled headers: they were built without -O2.
    target_compile_options(${name} PRIVATE -O2)
  else()
    target_compile_options(${name} PRIVATE ${SUITE_TEST_FLAGS})
    set_target_properties(${name} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM suite_test_pch${ARG_BITS})
  endif()
  foreach(dep ${ARG_DEPENDS})
    target_link_libraries(${name} PRIVATE ${dep}${ARG_BITS})
  endforeach()
  target_link_libraries(${name} PRIVATE gtest${ARG_BITS} ${ARG_LINK})
  add_test(NAME ${name} COMMAND ${name})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # The thread-sanitizer tree builds only what its tests need (tsan-tests).
  if("tsan" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY SUITE_TSAN_TESTS ${name})
  endif()
endfunction()
