# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on its staging tree, before it packs: the manual
# pages are compressed, as Debian installs them (gzip -9n: no name or time in the header).
file(GLOB_RECURSE _kavro_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER _kavro_files INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(_page IN LISTS _kavro_files)
  execute_process(COMMAND gzip -9nf "${_page}" RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "gzip ${_page} failed")
  endif()
endforeach()
