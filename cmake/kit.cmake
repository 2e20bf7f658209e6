# The developer kit of a Windows tree: kavrolink-<version>-win32.zip (32-bit tree) or
# kavrolink-<version>-win64.zip (x64 tree), beside the installer in the build folder. It holds
#   bin/kavrolink.dll, bin/kavrodevinfo.dll   the DLLs of this tree
#   include/kavrolink.h                        the header
#   lib/kavrolink.def                          the functions and ordinals, for `lib /def:`
#   lib/libkavrolink.dll.a                     the import library for mingw-w64 (dlltool)
#   README.txt, LICENSE.txt
# The import library is made from the kit's own .def, so what a kit user builds from it with
# MSVC binds the way the mingw one does (win32.kit checks the mingw one at run time).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KAVRO_KIT_ARCH win64)
  set(KAVRO_KIT_MACHINE x64)
  set(_kavro_kit_def ${CMAKE_CURRENT_SOURCE_DIR}/kavrolink-kit64.def)
  set(_kavro_dlltool_flags "")
else()
  set(KAVRO_KIT_ARCH win32)
  set(KAVRO_KIT_MACHINE x86)
  set(_kavro_kit_def ${CMAKE_CURRENT_SOURCE_DIR}/kavrolink-kit32.def)
  # The stdcall decoration (@N) is dropped from the imported names.
  set(_kavro_dlltool_flags --kill-at)
endif()
find_program(KAVRO_DLLTOOL NAMES ${KAVRO_MINGW_TRIPLE}-dlltool REQUIRED)

set(_kavro_kit_name kavrolink-${PROJECT_VERSION}-${KAVRO_KIT_ARCH})
set(_kavro_kit_root ${PROJECT_BINARY_DIR}/kit)
set(KAVRO_KIT_DIR ${_kavro_kit_root}/${_kavro_kit_name} CACHE INTERNAL "")
set(KAVRO_KIT_IMPORT_LIB ${KAVRO_KIT_DIR}/lib/libkavrolink.dll.a CACHE INTERNAL "")
set(_kavro_kit_zip ${PROJECT_BINARY_DIR}/${_kavro_kit_name}.zip)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kit-README.txt.in
               ${_kavro_kit_root}/README.txt @ONLY)

add_custom_command(
  OUTPUT ${_kavro_kit_zip} ${KAVRO_KIT_IMPORT_LIB}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KAVRO_KIT_DIR} ${_kavro_kit_zip}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVRO_KIT_DIR}/bin ${KAVRO_KIT_DIR}/include
          ${KAVRO_KIT_DIR}/lib
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kavrolink> $<TARGET_FILE:kavrodevinfo>
          ${KAVRO_KIT_DIR}/bin/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/include/kavrolink.h
          ${KAVRO_KIT_DIR}/include/
  COMMAND ${CMAKE_COMMAND} -E copy ${_kavro_kit_def} ${KAVRO_KIT_DIR}/lib/kavrolink.def
  COMMAND ${KAVRO_DLLTOOL} ${_kavro_dlltool_flags} -d ${KAVRO_KIT_DIR}/lib/kavrolink.def
          -l ${KAVRO_KIT_IMPORT_LIB}
  COMMAND ${CMAKE_COMMAND} -E copy ${_kavro_kit_root}/README.txt ${KAVRO_KIT_DIR}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${KAVRO_KIT_DIR}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E tar cf ${_kavro_kit_zip} --format=zip ${_kavro_kit_name}
  DEPENDS kavrolink kavrodevinfo ${_kavro_kit_def} ${PROJECT_SOURCE_DIR}/include/kavrolink.h
          ${PROJECT_SOURCE_DIR}/packaging/windows/kit-README.txt.in ${PROJECT_SOURCE_DIR}/LICENSE
  WORKING_DIRECTORY ${_kavro_kit_root}
  COMMENT "developer kit: ${_kavro_kit_name}.zip"
  VERBATIM)
add_custom_target(kavrolink-kit ALL DEPENDS ${_kavro_kit_zip})
