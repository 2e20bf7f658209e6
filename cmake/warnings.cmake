# Warning flags, in one place. KAVRO_WERROR (on in CI) makes them errors.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wno-cast-function-type)
  if(KAVRO_WERROR)
    add_compile_options(-Werror)
  endif()
endif()
