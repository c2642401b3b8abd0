# The update check and the release manifest.

# The release-signing key is a build setting: both empty (a build that
# rejects every manifest) or both well-formed.
set(release_key "${VELL_RELEASE_PUBLIC_KEY}")
set(release_key_id "${VELL_RELEASE_KEY_ID}")
if(NOT release_key STREQUAL "" OR NOT release_key_id STREQUAL "")
  if(release_key STREQUAL "" OR release_key_id STREQUAL "")
    message(FATAL_ERROR "VELL_RELEASE_PUBLIC_KEY and VELL_RELEASE_KEY_ID are set together or not at all")
  endif()
  # 32 bytes in padded base64: 43 characters whose last carries 2 zero bits, then "=".
  string(LENGTH "${release_key}" release_key_length)
  if(NOT release_key_length EQUAL 44 OR NOT release_key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "VELL_RELEASE_PUBLIC_KEY must be the padded base64 of a 32-byte Ed25519 public key (44 characters)")
  endif()
  string(LENGTH "${release_key_id}" release_key_id_length)
  if(NOT release_key_id_length EQUAL 16 OR NOT release_key_id MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "VELL_RELEASE_KEY_ID must be 16 lower-case hexadecimal digits")
  endif()
endif()

add_library(vell_core_update STATIC update_check.cpp)
target_link_libraries(vell_core_update PUBLIC vell_common)

add_library(vell_core_release_key STATIC release_key.cpp)
target_link_libraries(vell_core_release_key PUBLIC vell_core_update)
target_compile_definitions(vell_core_release_key PRIVATE
  "VELL_RELEASE_PUBLIC_KEY_TEXT=\"${release_key}\"" "VELL_RELEASE_KEY_ID_TEXT=\"${release_key_id}\"")
