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

# The pkg-config file of a package names the package's folders plainly (prefix=/usr, so
# -I/usr/include and -L/usr/lib/<multiarch>): a package lies at its one prefix, and the
# folder-relative prefix that a relocatable tree needs would read
# /usr/lib/<multiarch>/pkgconfig/../../.. in every flag.
set(_kavro_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
if(_kavro_prefix STREQUAL "")
  set(_kavro_prefix /usr)
endif()
file(GLOB_RECURSE _kavro_pc_files LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/kavrolink.pc")
foreach(_pc IN LISTS _kavro_pc_files)
  file(READ "${_pc}" _text)
  string(REGEX REPLACE "(^|\n)prefix=\\\${pcfiledir}[^\n]*" "\\1prefix=${_kavro_prefix}" _text
         "${_text}")
  file(WRITE "${_pc}" "${_text}")
endforeach()
