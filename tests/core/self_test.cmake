# The self-test's stages over the core's fakes; each report is also read by
# the report checker, whose own cases run beside them.
if(TARGET core_tests)
  target_sources(core_tests PRIVATE self_test_test.cpp)
  target_compile_definitions(core_tests PRIVATE
    VELL_SMOKE_CHECKER="${CMAKE_SOURCE_DIR}/scripts/check_smoke_report.py")
endif()
