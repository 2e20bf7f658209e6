# The include roots of a layer-0 target, tried with the compiler: a file of the target's folder
# that includes a header of a higher layer must fail to compile, and one that includes what the
# layer may use (a header beside it, a helper of base/) must compile. The compiler sees what a
# source of the target sees: the target's own include directories, with those of every target
# it links, and the folder itself, searched first for a quoted include as the folder of the
# including file is (-iquote).
#
#   cmake -DCOMPILER=... -DSRC=<src/> -DFOLDER=<the target's folder> -DWORK=<scratch folder>
#         -DINCLUDES=<dir|...> -DDEFINITIONS=<name|...>
#         -DREFUSED=<header|...> -DALLOWED=<header|...>
#         -P check_include_roots.cmake
#
# The lists are separated by "|", which a test's command line keeps as it stands.
#
# REFUSED: headers of higher layers, named as a file of src/ would name them; each must exist
# under SRC (so that a failure is the include root's doing, not a misspelt name) and fail with
# the compiler's "not found". ALLOWED: the controls, which must compile.
foreach(var COMPILER SRC FOLDER WORK REFUSED ALLOWED)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_include_roots: ${var} is not set")
  endif()
endforeach()

foreach(var INCLUDES DEFINITIONS REFUSED ALLOWED)
  string(REPLACE "|" ";" ${var} "${${var}}")
endforeach()

set(flags -std=c++20 -fsyntax-only -iquote ${FOLDER})
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
foreach(def IN LISTS DEFINITIONS)
  list(APPEND flags -D${def})
endforeach()

file(MAKE_DIRECTORY ${WORK})
set(failures "")
set(index 0)

# try(HEADER OUTCOME): compiles a file holding only #include "HEADER"; OUTCOME is the exit code
# (0 when it compiled) and the compiler's words in OUTCOME_TEXT.
function(try header outcome)
  math(EXPR next "${index} + 1")
  set(index ${next} PARENT_SCOPE)
  set(probe ${WORK}/probe_${index}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} ${flags} ${probe}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${outcome} ${code} PARENT_SCOPE)
  set(${outcome}_TEXT "${out}" PARENT_SCOPE)
endfunction()

foreach(header IN LISTS ALLOWED)
  try(${header} result)
  if(NOT result EQUAL 0)
    string(APPEND failures "  \"${header}\" does not compile, though the layer may use it:\n${result_TEXT}\n")
  endif()
endforeach()

foreach(header IN LISTS REFUSED)
  if(NOT EXISTS ${SRC}/${header})
    string(APPEND failures "  \"${header}\" is no file of ${SRC}: the check names a header that is gone\n")
    continue()
  endif()
  try(${header} result)
  if(result EQUAL 0)
    string(APPEND failures "  \"${header}\" compiles: the target's include roots reach a higher layer\n")
  elseif(NOT result_TEXT MATCHES "No such file|file not found")
    string(APPEND failures "  \"${header}\" fails, but not as a header that is not found:\n${result_TEXT}\n")
  endif()
endforeach()

list(LENGTH REFUSED refused)
list(LENGTH ALLOWED allowed)
if(failures)
  message(FATAL_ERROR "include roots of ${FOLDER}:\n${failures}")
endif()
message(STATUS "include roots of ${FOLDER} hold: ${refused} headers of higher layers refused, ${allowed} allowed")
