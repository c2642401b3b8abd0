# Writes a C++ source that carries the IndexedDB page script as text, byte
# for byte, followed by a terminator.
#   cmake -DOUTPUT=<file.cpp> -DSOURCE=<script.js> -P embed_database_script.cmake
file(READ "${SOURCE}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
set(body "// Generated from pages/site_database.js at build time; do not edit.\n")
string(APPEND body "#include \"profile/sitedata/site_inspector.h\"\n\nnamespace vell {\nnamespace {\n\n")
string(APPEND body "constexpr char kScript[] = {\n${bytes}'\\0'};\n\n}  // namespace\n\n")
string(APPEND body "std::string_view indexedDbPageScript() { return {kScript, ${size}}; }\n\n}  // namespace vell\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUTPUT}" "${body}")
endif()
