# Warning flags, in one place. KAVRO_WERROR (on in CI) makes them errors.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wno-cast-function-type)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports std::string copies at -O2 as overlapping memcpy calls (a known false
    # positive of its restrict analysis).
    add_compile_options(-Wno-restrict)
  endif()
  if(KAVRO_WERROR)
    add_compile_options(-Werror)
  endif()
endif()
