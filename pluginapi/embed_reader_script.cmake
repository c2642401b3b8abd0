# Builds reader mode's script: one arrow function, called at once, holding the
# Readability library and the article building, and writes it as text
# (for the page-script tests) and as a C++ source (for the browser).
#   cmake -DLIBRARY=<Readability.js> -DARTICLE=<reader_article.js> -DOUTPUT_JS=<file> -DOUTPUT_CPP=<file> -P ...
file(READ "${LIBRARY}" library)
file(READ "${ARTICLE}" article)
set(script "(() => {\n${library}\n${article}})()\n")
file(WRITE "${OUTPUT_JS}.tmp" "${script}")
file(SIZE "${OUTPUT_JS}.tmp" size)
# The page message's body: the request number (up to 20 digits), a line feed,
# the address (up to 4,094 bytes), a line feed and the script.
math(EXPR body "${size} + 20 + 4094 + 2")
if(body GREATER 147454)
  message(FATAL_ERROR "the reader script (${size} bytes) does not fit the article request's body")
endif()
file(READ "${OUTPUT_JS}.tmp" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
set(cpp "// Generated from the reader script at build time; do not edit.\n#include \"pluginapi/reader_script.h\"\n\n")
string(APPEND cpp "namespace vell {\nnamespace {\nconstexpr char kReaderScript[] = {\n${bytes}'\\0'};\n}  // namespace\n\n")
string(APPEND cpp "std::string_view readerScriptText() { return {kReaderScript, ${size}}; }\n\n}  // namespace vell\n")
file(RENAME "${OUTPUT_JS}.tmp" "${OUTPUT_JS}")
set(old "")
if(EXISTS "${OUTPUT_CPP}")
  file(READ "${OUTPUT_CPP}" old)
endif()
if(NOT old STREQUAL cpp)
  file(WRITE "${OUTPUT_CPP}" "${cpp}")
endif()
