# The update check and the release manifest.

include("${CMAKE_SOURCE_DIR}/cmake/ReleaseKey.cmake")
vell_check_release_key("${VELL_RELEASE_PUBLIC_KEY}" "${VELL_RELEASE_KEY_ID}")

add_library(vell_core_update STATIC update_check.cpp)
target_link_libraries(vell_core_update PUBLIC vell_common)

add_library(vell_core_release_key STATIC release_key.cpp)
target_link_libraries(vell_core_release_key PUBLIC vell_core_update)
target_compile_definitions(vell_core_release_key PRIVATE
  "VELL_RELEASE_PUBLIC_KEY_TEXT=\"${VELL_RELEASE_PUBLIC_KEY}\"" "VELL_RELEASE_KEY_ID_TEXT=\"${VELL_RELEASE_KEY_ID}\"")

# The tick and the commands read the check's result.
target_link_libraries(vell_core PUBLIC vell_core_update)
