# Third-party libraries. Natively they come from Debian's -dev packages; for
# Windows, Debian's source packages (fetched by scripts/setup.sh into
# VELL_DEPS_SOURCE_DIR) are compiled here with mingw and linked statically.

set(VELL_DEPS_SOURCE_DIR "${CMAKE_SOURCE_DIR}/build/deps-src" CACHE PATH
    "Where scripts/setup.sh unpacked the Debian source packages for the Windows build")

# RapidJSON: header-only. Copied into a folder of its own so that the host's
# system header folder never enters the mingw include path.
set(VELL_RAPIDJSON_DIR "${CMAKE_BINARY_DIR}/third_party/include")
if(NOT EXISTS "${VELL_RAPIDJSON_DIR}/rapidjson/rapidjson.h")
  file(COPY /usr/include/rapidjson DESTINATION "${VELL_RAPIDJSON_DIR}")
endif()
add_library(vell_rapidjson INTERFACE)
target_include_directories(vell_rapidjson SYSTEM INTERFACE "${VELL_RAPIDJSON_DIR}")

# GoogleTest, from Debian's source package in both builds.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

if(NOT VELL_WINDOWS)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
  pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
  add_library(vell_sodium INTERFACE)
  target_link_libraries(vell_sodium INTERFACE PkgConfig::SODIUM)
  add_library(vell_lua INTERFACE)
  target_link_libraries(vell_lua INTERFACE PkgConfig::LUA)
  add_library(vell_sqlite INTERFACE)
  target_link_libraries(vell_sqlite INTERFACE PkgConfig::SQLITE3)
  return()
endif()

# --- Windows: libsodium, compiled directly (its source tree has no configure run).
set(_sodium "${VELL_DEPS_SOURCE_DIR}/libsodium/src/libsodium")
if(NOT EXISTS "${_sodium}/include/sodium.h")
  message(FATAL_ERROR "libsodium source missing under ${VELL_DEPS_SOURCE_DIR}: run scripts/setup.sh")
endif()
set(VERSION 1.0.18)
set(SODIUM_LIBRARY_VERSION_MAJOR 10)
set(SODIUM_LIBRARY_VERSION_MINOR 3)
set(SODIUM_LIBRARY_MINIMAL_DEF "")
# The public headers, with the generated version.h beside the others.
set(_sodium_include "${CMAKE_BINARY_DIR}/third_party/sodium/include")
file(COPY "${_sodium}/include/" DESTINATION "${_sodium_include}")
configure_file("${_sodium}/include/sodium/version.h.in" "${_sodium_include}/sodium/version.h" @ONLY)
file(GLOB_RECURSE _sodium_sources "${_sodium}/*.c")
add_library(vell_sodium STATIC ${_sodium_sources})
target_include_directories(vell_sodium SYSTEM BEFORE PUBLIC "${_sodium_include}")
target_include_directories(vell_sodium PRIVATE "${_sodium_include}/sodium")
target_compile_definitions(vell_sodium PUBLIC SODIUM_STATIC=1 PRIVATE CONFIGURED=1)
target_compile_options(vell_sodium PRIVATE -w -O2)

# --- Windows: Lua 5.4, the core and standard libraries (no interpreter mains).
set(_lua "${VELL_DEPS_SOURCE_DIR}/lua5.4/src")
file(GLOB _lua_sources "${_lua}/*.c")
list(REMOVE_ITEM _lua_sources "${_lua}/lua.c" "${_lua}/luac.c")
add_library(vell_lua STATIC ${_lua_sources})
target_include_directories(vell_lua SYSTEM PUBLIC "${_lua}")
target_compile_options(vell_lua PRIVATE -w -O2)
# As Debian builds its liblua5.4 (src/Makefile), so both builds offer the same libraries.
target_compile_definitions(vell_lua PRIVATE LUA_COMPAT_5_3)

# --- Windows: SQLite. The program loads the system's winsqlite3.dll at run
# time; Wine has none, so the test environment installs this build of it.
set(_sqlite_c "${VELL_DEPS_SOURCE_DIR}/sqlite3/sqlite3.c")
add_library(winsqlite3 SHARED "${_sqlite_c}")
set_target_properties(winsqlite3 PROPERTIES PREFIX "" OUTPUT_NAME winsqlite3
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testenv")
target_compile_definitions(winsqlite3 PRIVATE "SQLITE_API=__declspec(dllexport)" SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(winsqlite3 PRIVATE -w -O2)
add_library(vell_sqlite INTERFACE)
target_include_directories(vell_sqlite SYSTEM INTERFACE "${VELL_DEPS_SOURCE_DIR}/sqlite3")
