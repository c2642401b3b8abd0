# The self-test's stages over the core's fakes; each report is also read by
# the report checker, whose own cases run beside them.
if(TARGET core_tests)
  target_sources(core_tests PRIVATE self_test_test.cpp)
  vell_source_definitions(self_test_test.cpp
    VELL_SMOKE_CHECKER="${CMAKE_SOURCE_DIR}/scripts/check_smoke_report.py")
endif()
