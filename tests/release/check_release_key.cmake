# cmake -DKEY=... -DKEY_ID=... -P check_release_key.cmake: the configure-time
# check of the release key settings on its own.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/ReleaseKey.cmake")
vell_check_release_key("${KEY}" "${KEY_ID}")
