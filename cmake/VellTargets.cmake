# Helpers for declaring the project's targets.

# Output layout of the Windows build, as the program expects it beside itself.
set(VELL_OUT_DIR "${CMAKE_BINARY_DIR}/out")
set(VELL_TEST_BIN_DIR "${CMAKE_BINARY_DIR}/tests")

# A deliverable program or library placed in the output folder.
function(vell_deliverable target)
  cmake_parse_arguments(ARG "" "SUBDIR" "" ${ARGN})
  set(dir "${VELL_OUT_DIR}")
  if(ARG_SUBDIR)
    set(dir "${VELL_OUT_DIR}/${ARG_SUBDIR}")
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${dir}" LIBRARY_OUTPUT_DIRECTORY "${dir}" PREFIX "")
endfunction()

# GoogleTest and the standard headers every test includes, compiled once per
# build tree and reused by every test executable (they all build with the
# same flags: the tests' folder sets them).
function(vell_gtest_precompiled_header target)
  if(NOT TARGET vell_gtest_pch)
    add_library(vell_gtest_pch STATIC "${CMAKE_SOURCE_DIR}/tests/gtest_pch.cpp")
    target_link_libraries(vell_gtest_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(vell_gtest_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>
      <algorithm> <cstdint> <cstring> <functional> <map> <memory> <string> <string_view> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM vell_gtest_pch)
  # The header is C++; a C source of a test builds without it.
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# A GoogleTest executable; natively it runs under the sanitizers, on Windows
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
function(vell_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  vell_gtest_precompiled_header(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VELL_TEST_BIN_DIR}")
  if(VELL_WINDOWS)
    target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests/windows/gtest_main_windows.cpp")
    target_link_options(${target} PRIVATE -mconsole)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  # Several labels form one list value: escape its separators so the
  # properties that follow are not read as more labels.
  string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" ${ARG_PROPERTIES})
endfunction()

# Compile definitions that carry absolute paths of this clone, set on the
# sources that use them rather than on a whole target: the compiler cache
# hashes the command line, so a clone at another path then recompiles only
# these files.
function(vell_source_definitions source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
endfunction()

# The properties of a test that needs a screen of its own (focus, typing,
# clicks, pixel probes): ctest gives it one of the screen lanes that
# scripts/testenv.sh starts, and scripts/test-lane.sh runs it there.
set(VELL_SCREEN_TEST RESOURCE_GROUPS screens:1 ENVIRONMENT_MODIFICATION VELL_SCREEN_TEST=set:1)
