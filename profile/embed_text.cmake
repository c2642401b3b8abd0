# Writes a C++ source whose function returns a file's bytes as text, followed
# in memory by a terminator.
#   cmake -DOUTPUT=<file.cpp> -DINPUT=<file> -DFUNCTION=<name> -DHEADER=<include> -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
set(body "// Generated at build time; do not edit.\n#include \"${HEADER}\"\n\nnamespace vell {\n\n")
string(APPEND body "std::string_view ${FUNCTION}() {\n  static constexpr char kText[] = {\n${bytes}'\\0'};\n")
string(APPEND body "  return {kText, ${size}};\n}\n\n}  // namespace vell\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUTPUT}" "${body}")
endif()
