# The update check over a fake release server, and the built-in key.
vell_gtest(core_update_tests
  SOURCES update_check_test.cpp release_key_test.cpp
  LIBS vell_core_release_key vell_core_update vell_sodium
  LABELS core)
