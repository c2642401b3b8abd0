# The update check over a fake release server, and the built-in key.
vell_gtest(core_update_tests
  SOURCES update_check_test.cpp release_key_test.cpp
  LIBS vell_core_release_key vell_core_update vell_sodium
  LABELS core)

# The configure-time check of the release key settings: name, key, key id, and
# whether the configuration is refused.
set(release_key_cases
  "both_empty|||false"
  "valid|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=|0123456789abcdef|false"
  "key_without_id|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=||true"
  "id_without_key||0123456789abcdef|true"
  "key_unpadded|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo|0123456789abcdef|true"
  "key_of_33_bytes|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURoA|0123456789abcdef|true"
  "key_with_stray_bits|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURp=|0123456789abcdef|true"
  "key_url_alphabet|11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo=|0123456789abcdef|true"
  "id_upper_case|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=|0123456789ABCDEF|true"
  "id_of_15_digits|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=|0123456789abcde|true")
foreach(release_key_case IN LISTS release_key_cases)
  string(REPLACE "|" ";" fields "${release_key_case}")
  list(GET fields 0 case_name)
  list(GET fields 1 case_key)
  list(GET fields 2 case_id)
  list(GET fields 3 case_refused)
  add_test(NAME release_key_setting_${case_name}
    COMMAND "${CMAKE_COMMAND}" "-DKEY=${case_key}" "-DKEY_ID=${case_id}"
            -P "${CMAKE_SOURCE_DIR}/tests/release/check_release_key.cmake")
  set_tests_properties(release_key_setting_${case_name} PROPERTIES LABELS core)
  if(case_refused)
    # Refused with the settings' own message, not for some other fault.
    set_tests_properties(release_key_setting_${case_name} PROPERTIES
      PASS_REGULAR_EXPRESSION "VELL_RELEASE_[A-Z_]+ (must be|and VELL_RELEASE_KEY_ID are set together)")
  endif()
endforeach()

# The tick and command 18 over the update thread's result, with the core's fakes.
if(TARGET core_tests)
  target_sources(core_tests PRIVATE update_requests_test.cpp report_text_test.cpp)
endif()
