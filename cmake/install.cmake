# Installation: `cmake --install <build> [--prefix DIR]` puts in place
#   lib/libkavrolink.so*                      the library (Linux)
#   include/kavrolink.h                       its header
#   libexec/kavro/kavro-chm                   the help reader, which the library starts (Linux)
#   bin/kavro                                 the tool, when it is built
#   lib/pkgconfig/kavrolink.pc                for pkg-config
#   lib/cmake/kavrolink/                      for find_package(kavrolink): kavrolink::kavrolink
# Both the pkg-config file and the CMake package find the tree relative to where they lie, so
# the prefix can be chosen at install time.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(NOT WIN32 AND NOT KAVRO_FUZZ)
  install(TARGETS kavrolink EXPORT kavrolinkTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                  NAMELINK_COMPONENT development
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # The help reader belongs with the library (component runtime: its Debian package).
  install(TARGETS kavro-chm RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kavro
          COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/include/kavrolink.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

  # pkg-config: the prefix is worked out from the file's own folder (lib/pkgconfig, or
  # lib/<multiarch>/pkgconfig), so the file stays right wherever the tree is installed.
  # Absolute install folders (given on the command line) are written as they are.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(KAVRO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(KAVRO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH _kavro_pc_to_prefix
         "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" _kavro_pc_to_prefix "${_kavro_pc_to_prefix}")
    set(KAVRO_PC_PREFIX "\${pcfiledir}/${_kavro_pc_to_prefix}")
    set(KAVRO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(KAVRO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(KAVRO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/kavrolink.pc.in
                 ${PROJECT_BINARY_DIR}/kavrolink.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/kavrolink.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

  set(_kavro_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kavrolink)
  install(EXPORT kavrolinkTargets NAMESPACE kavrolink:: DESTINATION ${_kavro_cmake_dir}
          COMPONENT development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kavrolinkConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/kavrolinkConfig.cmake
                                INSTALL_DESTINATION ${_kavro_cmake_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/kavrolinkConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/kavrolinkConfig.cmake
                ${PROJECT_BINARY_DIR}/kavrolinkConfigVersion.cmake
          DESTINATION ${_kavro_cmake_dir} COMPONENT development)
endif()

if(TARGET kavro)
  install(TARGETS kavro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()
