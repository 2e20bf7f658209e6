# One backend per program. The core (kavrocore) declares SystemPlatform(), the process's
# built-in platform, and defines it nowhere: a backend target defines it, and each program
# names its backend itself. A library never brings one (kavrocore, kavrotool and kavro_fake
# leave the choice to the program), so a program cannot get one by the accident of link order.
#
#   kavro_backend(TARGET)   marks TARGET as a backend: it defines SystemPlatform()
#   kavro_check_backends()  at the end of the top-level CMakeLists: every executable, shared
#                           library and module that links the core, or any backend, links
#                           exactly one backend; otherwise configuring fails and names it
#
# (A program built around the check links all the same without a backend only to fail there:
# "undefined reference to kavro::platform::SystemPlatform()".)

function(kavro_backend target)
  set_property(TARGET ${target} PROPERTY KAVRO_BACKEND ON)
endfunction()

# The targets that linking TARGET brings into its link: its own link libraries, then,
# transitively, their link interfaces. A shared library or module is a program of its own:
# what it links privately is not followed.
function(_kavro_link_closure target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue lib)
    if(lib MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(lib ${CMAKE_MATCH_1})
    endif()
    if(lib MATCHES "\\$<" OR lib MATCHES "^::@" OR NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_kavro_targets_of dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _kavro_targets_of(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(kavro_check_backends)
  _kavro_targets_of(${PROJECT_SOURCE_DIR} targets)
  set(problems "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    _kavro_link_closure(${target} closure)
    set(backends "")
    foreach(lib ${closure})
      get_target_property(is_backend ${lib} KAVRO_BACKEND)
      if(is_backend)
        list(APPEND backends ${lib})
      endif()
    endforeach()
    list(LENGTH backends count)
    if(count GREATER 1)
      string(APPEND problems "\n  ${target} links ${count} backends (${backends}): link one")
    elseif(count EQUAL 0 AND kavrocore_obj IN_LIST closure)
      string(APPEND problems "\n  ${target} links the core but no backend, so nothing defines"
             " SystemPlatform(): link kavroplatform (this OS) or kavro_fake_backend (the live"
             " fake of the unit tests and the fuzzers)")
    endif()
  endforeach()
  if(problems)
    message(FATAL_ERROR "A program must link exactly one backend (cmake/backends.cmake):${problems}")
  endif()
endfunction()
