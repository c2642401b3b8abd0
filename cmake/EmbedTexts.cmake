# Carries files as text inside the program: one generated C++ source defines,
# for each file, a function returning its bytes, followed in memory by a
# terminator. The functions are declared by hand in HEADER.
#
#   vell_embed_texts(<target> HEADER <include> TEXTS <function>=<file> ...)
#
# Files are absolute paths. An empty file is refused, since every text carried
# this way is a page document or script that must not silently vanish.
#
# The same file is the generator when run with `cmake -P`.

if(CMAKE_SCRIPT_MODE_FILE)
  set(body "// Generated at build time; do not edit.\n#include \"${HEADER}\"\n\nnamespace vell {\n")
  foreach(entry IN LISTS TEXTS)
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} function)
    math(EXPR start "${split} + 1")
    string(SUBSTRING "${entry}" ${start} -1 file)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    if(size EQUAL 0)
      message(FATAL_ERROR "${file} is empty")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND body "\nstd::string_view ${function}() {\n  static constexpr char kText[] = {\n${bytes}'\\0'};\n  return {kText, ${size}};\n}\n")
  endforeach()
  string(APPEND body "\n}  // namespace vell\n")
  # Rewrite only on change so that dependent objects are not rebuilt needlessly.
  set(old "")
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
  endif()
  if(NOT old STREQUAL body)
    file(WRITE "${OUTPUT}" "${body}")
  endif()
  return()
endif()

set(VELL_EMBED_TEXTS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(vell_embed_texts target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HEADER" "TEXTS")
  set(files "")
  foreach(entry IN LISTS arg_TEXTS)
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    list(APPEND files "${file}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${arg_HEADER}" stem)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded_${stem}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${output}" "-DHEADER=${arg_HEADER}" "-DTEXTS=${arg_TEXTS}"
            -P "${VELL_EMBED_TEXTS_SCRIPT}"
    DEPENDS ${files} "${VELL_EMBED_TEXTS_SCRIPT}"
    COMMENT "Embedding texts for ${arg_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
