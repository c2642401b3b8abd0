# Builds reader mode's script: one arrow function, called at once, holding the
# Readability library and the article building.
#   cmake -DLIBRARY=<Readability.js> -DARTICLE=<reader_article.js> -DOUTPUT=<file> -P build_reader_script.cmake
file(READ "${LIBRARY}" library)
file(READ "${ARTICLE}" article)
set(script "(() => {\n${library}\n${article}})()\n")
file(WRITE "${OUTPUT}.tmp" "${script}")
file(SIZE "${OUTPUT}.tmp" size)
# The page message's body: the request number (up to 20 digits), a line feed,
# the address (up to 4,094 bytes), a line feed and the script.
math(EXPR body "${size} + 20 + 4094 + 2")
if(body GREATER 147454)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "the reader script (${size} bytes) does not fit the article request's body")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
