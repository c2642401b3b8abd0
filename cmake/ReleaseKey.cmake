# The release-signing key is a build setting: both empty (a build that
# rejects every manifest) or both well-formed.
function(vell_check_release_key key key_id)
  if(key STREQUAL "" AND key_id STREQUAL "")
    return()
  endif()
  if(key STREQUAL "" OR key_id STREQUAL "")
    message(FATAL_ERROR "VELL_RELEASE_PUBLIC_KEY and VELL_RELEASE_KEY_ID are set together or not at all")
  endif()
  # 32 bytes in padded base64: 43 characters whose last carries 2 zero bits, then "=".
  string(LENGTH "${key}" key_length)
  if(NOT key_length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "VELL_RELEASE_PUBLIC_KEY must be the padded base64 of a 32-byte Ed25519 public key (44 characters)")
  endif()
  string(LENGTH "${key_id}" key_id_length)
  if(NOT key_id_length EQUAL 16 OR NOT key_id MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "VELL_RELEASE_KEY_ID must be 16 lower-case hexadecimal digits")
  endif()
endfunction()
