# Compiler and linker settings shared by every target.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(VELL_WINDOWS)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  # Fully static: the deliverables import only Windows' own DLLs and msvcrt.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  if(VELL_SANITIZE)
    add_compile_options(-fsanitize=${VELL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VELL_SANITIZE})
  endif()
  if(VELL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
