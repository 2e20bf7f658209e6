# Packages. On Linux, `cpack -G DEB` in a build tree makes three Debian packages from the
# install components:
#   libkavrolink1      runtime      the shared library (libkavrolink.so.1)
#   libkavrolink-dev   development  header, pkg-config file, CMake package, kavrolink(3)
#   kavro              tool         the tool, kavro(1), kavro-databases(5), shell completions,
#                                   the sample /etc/kavro/registry.reg and devices.ini
#                                   (conffiles) and the demo that they describe
# scripts/package.sh configures a tree for them (prefix /usr, sysconfdir /etc, Release, the
# Debian build flags). In the 32-bit Windows tree, with makensis present, the target
# kavrolink-setup builds kavrolink-setup.exe (packaging/windows/kavrolink-setup.nsi), with the
# x64 DLLs of the tree KAVRO_X64_TREE when that is set (scripts/test-windows.sh and
# scripts/package.sh build the x64 tree first and set it).
include(GNUInstallDirs)

set(KAVRO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KAVRO_PACKAGE_MAINTAINER "kavrolink authors <maintainers@kavrolink.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(KAVRO_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  # The x64 DLLs ship in the one 32-bit installer, which the 32-bit tree builds.
  return()
endif()
if(WIN32)
  find_program(KAVRO_MAKENSIS makensis)
  if(KAVRO_MAKENSIS AND TARGET kavrolink AND TARGET kavrodevinfo
     AND EXISTS ${KAVRO_PACKAGING_DIR}/windows/kavrolink-setup.nsi)
    set(_kavro_setup ${PROJECT_BINARY_DIR}/kavrolink-setup.exe)
    set(KAVRO_X64_TREE "" CACHE PATH
        "x64 Windows build tree whose DLLs the installer carries too (empty: 32-bit DLLs only)")
    set(_kavro_x64_args "")
    set(_kavro_x64_dlls "")
    if(KAVRO_X64_TREE)
      set(_kavro_x64_dir ${KAVRO_X64_TREE}/src/platform/win32)
      set(_kavro_x64_dlls ${_kavro_x64_dir}/kavrolink.dll ${_kavro_x64_dir}/kavrodevinfo.dll)
      set(_kavro_x64_args -DKAVRO_LINK_DLL64=${_kavro_x64_dir}/kavrolink.dll
                          -DKAVRO_DEVINFO_DLL64=${_kavro_x64_dir}/kavrodevinfo.dll)
    else()
      message(STATUS "kavrolink-setup.exe: no KAVRO_X64_TREE, the installer has no x64 DLLs")
    endif()
    add_custom_command(
      OUTPUT ${_kavro_setup}
      COMMAND ${KAVRO_MAKENSIS} -V2 -NOCD
              -DKAVRO_VERSION=${PROJECT_VERSION}
              -DKAVRO_LINK_DLL=$<TARGET_FILE:kavrolink>
              -DKAVRO_DEVINFO_DLL=$<TARGET_FILE:kavrodevinfo>
              ${_kavro_x64_args}
              -DKAVRO_LICENSE=${PROJECT_SOURCE_DIR}/LICENSE
              -DKAVRO_OUTPUT=${_kavro_setup}
              ${KAVRO_PACKAGING_DIR}/windows/kavrolink-setup.nsi
      DEPENDS ${KAVRO_PACKAGING_DIR}/windows/kavrolink-setup.nsi ${PROJECT_SOURCE_DIR}/LICENSE
              kavrolink kavrodevinfo ${_kavro_x64_dlls}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      COMMENT "makensis: kavrolink-setup.exe"
      VERBATIM)
    add_custom_target(kavrolink-setup ALL DEPENDS ${_kavro_setup})

    # The installer under Wine, in a prefix of its own (the folder installer-wine), with the
    # integration tests run against what it installed. It uses the fixture folder of the
    # win32 tests, and like win32.integration it writes into that folder's work/.
    if(KAVRO_BUILD_TESTS AND TARGET kavro_win32_integration)
      set(_kavro_fixture ${PROJECT_BINARY_DIR}/tests/platform/win32/fixture)
      string(REPLACE "/" "\\" _kavro_fixture_win "Z:${_kavro_fixture}")
      add_test(NAME win32.installer
               COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packages/installer_test.sh
                       ${KAVRO_WINE_RUN} ${PROJECT_BINARY_DIR}/installer-wine ${_kavro_setup}
                       $<TARGET_FILE:kavrolink> $<TARGET_FILE:kavro_win32_integration>
                       ${_kavro_fixture_win})
      set_tests_properties(win32.installer PROPERTIES FIXTURES_REQUIRED win32_prefix
                           LABELS "win32;packages" TIMEOUT 300 RESOURCE_LOCK kavro_debug_value)

      # The same installer in a 64-bit prefix: a 32-bit and an x64 host side by side, each
      # with the integration tests of its own tree against what the installer put in place,
      # then the uninstall from both registry views. The x64 tree's fixture folder is made by
      # its own win32.setup (scripts/test.sh runs that tree first).
      if(KAVRO_X64_TREE)
        set(_kavro_fixture64 ${KAVRO_X64_TREE}/tests/platform/win32/fixture)
        string(REPLACE "/" "\\" _kavro_fixture64_win "Z:${_kavro_fixture64}")
        add_test(NAME win64.installer
                 COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packages/installer64_test.sh
                         ${KAVRO_WINE_RUN} ${PROJECT_BINARY_DIR}/installer-wine64
                         ${_kavro_setup} $<TARGET_FILE:kavrolink> ${_kavro_x64_dir}/kavrolink.dll
                         $<TARGET_FILE:kavro_win32_integration>
                         ${KAVRO_X64_TREE}/tests/platform/win32/kavro_win32_integration.exe
                         ${_kavro_fixture_win} ${_kavro_fixture64_win})
        set_tests_properties(win64.installer PROPERTIES FIXTURES_REQUIRED win32_prefix
                             LABELS "win32;packages" TIMEOUT 600
                             RESOURCE_LOCK kavro_debug_value)
      endif()
    endif()
  else()
    message(STATUS "kavrolink-setup.exe: makensis not found, the installer is not built")
  endif()
  return()
endif()

# Configuration files: in <sysconfdir>/kavro, the folder whose registry.reg and devices.ini
# the library reads by default. A sysconfdir under the prefix stays relative, so that
# `cmake --install --prefix` can move it; /etc (the sysconfdir of a /usr install) is absolute.
string(FIND "${CMAKE_INSTALL_FULL_SYSCONFDIR}/" "${CMAKE_INSTALL_PREFIX}/" _kavro_at)
if(_kavro_at EQUAL 0 AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}")
  set(_kavro_conf_dest ${CMAKE_INSTALL_SYSCONFDIR}/kavro)
else()
  set(_kavro_conf_dest ${CMAKE_INSTALL_FULL_SYSCONFDIR}/kavro)
endif()
set(KAVRO_CONF_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/kavro)
# The demo that the sample configuration describes: its data in <datadir>/kavro/demo, its
# link library (an ELF object) under <libdir>/kavro/demo.
set(KAVRO_DEMO_DIR ${CMAKE_INSTALL_FULL_DATADIR}/kavro/demo)
set(KAVRO_DEMO_LIB_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/kavro/demo)

if(TARGET kavro)
  configure_file(${KAVRO_PACKAGING_DIR}/etc/registry.reg.in
                 ${PROJECT_BINARY_DIR}/packaging/etc/registry.reg @ONLY)
  configure_file(${KAVRO_PACKAGING_DIR}/etc/devices.ini.in
                 ${PROJECT_BINARY_DIR}/packaging/etc/devices.ini @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/etc/registry.reg
                ${PROJECT_BINARY_DIR}/packaging/etc/devices.ini
          DESTINATION ${_kavro_conf_dest} COMPONENT tool)

  set(_kavro_demo ${PROJECT_SOURCE_DIR}/examples/demo)
  install(DIRECTORY ${_kavro_demo}/help ${_kavro_demo}/reserved ${_kavro_demo}/suite ${_kavro_demo}/tours
                    ${_kavro_demo}/bin
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kavro/demo COMPONENT tool
          USE_SOURCE_PERMISSIONS)
  install(FILES ${_kavro_demo}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/kavro/demo
          COMPONENT tool)
  # The demo's compiled help file is made by the build (examples/demo/guide-src).
  if(TARGET kavrodemo_help)
    install(FILES ${PROJECT_BINARY_DIR}/demo/help/guide.chm
            DESTINATION ${CMAKE_INSTALL_DATADIR}/kavro/demo/help COMPONENT tool)
  endif()
  if(TARGET kavrodemo_entry)
    install(TARGETS kavrodemo_entry LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kavro/demo
            COMPONENT tool)
  endif()
endif()

# Each package's copyright, changelog and lintian overrides.
set(KAVRO_DEB_VERSION ${PROJECT_VERSION}-${KAVRO_PACKAGE_RELEASE})
configure_file(${KAVRO_PACKAGING_DIR}/debian/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(_kavro_changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
# gzip -9n: no name or time stamp in the header, so the packages build reproducibly.
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
                OUTPUT_FILE ${_kavro_changelog_gz} RESULT_VARIABLE _kavro_gzip)
if(NOT _kavro_gzip EQUAL 0)
  message(FATAL_ERROR "gzip of the Debian changelog failed")
endif()

foreach(_kavro_pair runtime:libkavrolink1 development:libkavrolink-dev tool:kavro)
  string(REPLACE ":" ";" _kavro_pair ${_kavro_pair})
  list(GET _kavro_pair 0 _kavro_component)
  list(GET _kavro_pair 1 _kavro_package)
  install(FILES ${KAVRO_PACKAGING_DIR}/debian/copyright ${_kavro_changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_kavro_package}
          COMPONENT ${_kavro_component})
  file(READ ${KAVRO_PACKAGING_DIR}/debian/${_kavro_package}.lintian-overrides _kavro_overrides)
  if(_kavro_package STREQUAL "kavro" AND NOT EXISTS ${PROJECT_SOURCE_DIR}/docs/man/kavro.1)
    string(APPEND _kavro_overrides
      "# This tree has no kavro(1) yet (docs/man/kavro.1); the tool's --help is its manual.\n"
      "kavro: no-manual-page [usr/bin/kavro]\n")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/${_kavro_package}.lintian-overrides
       "${_kavro_overrides}")
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${_kavro_package}.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${_kavro_package}
          COMPONENT ${_kavro_component})
endforeach()

# Shell completions, written by the installed tool's own `kavro completion SHELL` at install
# time (a tool without that command installs none).
if(TARGET kavro)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
    set(_kavro_datadir "${CMAKE_INSTALL_DATADIR}")
  else()
    set(_kavro_datadir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}")
  endif()
  install(CODE "
    foreach(_shell bash zsh fish)
      execute_process(COMMAND \"$<TARGET_FILE:kavro>\" completion \${_shell}
                      OUTPUT_VARIABLE _script RESULT_VARIABLE _status ERROR_QUIET)
      if(NOT _status EQUAL 0 OR _script STREQUAL \"\")
        message(STATUS \"kavro completion \${_shell}: not available, no completion installed\")
        continue()
      endif()
      set(_dir \"${PROJECT_BINARY_DIR}/packaging/completions/\${_shell}\")
      if(_shell STREQUAL bash)
        set(_name kavro)
        set(_dest bash-completion/completions)
      elseif(_shell STREQUAL zsh)
        set(_name _kavro)
        set(_dest zsh/vendor-completions)
      else()
        set(_name kavro.fish)
        set(_dest fish/vendor_completions.d)
      endif()
      file(WRITE \"\${_dir}/\${_name}\" \"\${_script}\")
      file(INSTALL DESTINATION \"${_kavro_datadir}/\${_dest}\"
           TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
           FILES \"\${_dir}/\${_name}\")
    endforeach()
  " COMPONENT tool)
endif()

# The Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrolink)
set(CPACK_PACKAGE_VENDOR "the kavrolink authors")
set(CPACK_PACKAGE_CONTACT "${KAVRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package has a summary of its own (the first line of its description).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/packaging_prebuild.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KAVRO_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends computed by dpkg-shlibdeps from what each package's binaries really link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Descriptions: the first line is the summary; CPack indents the others, and an empty line
# becomes the " ." of a new paragraph.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkavrolink1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"link server library of the Vistane imaging suite
kavrolink opens help and other links for a device of the Vistane imaging
suite: a caller names a link (an integer ID, or a name) and a device, and the
library finds the link's record in the device's link databases, expands its
macros, checks its target and carries it out: an HTML Help or WinHelp topic,
a program, a document, a web address, an entry point of a link library or a
product tour.

This package holds the shared library, libkavrolink.so.1.")
# The ldconfig trigger, the symbols file (each export with the version that brought it; the
# package tests compare it with the built library's exports) and the shlibs file: programs
# built against this version depend on libkavrolink1 of this version or later (the library's
# exports only ever grow within SONAME 1).
file(WRITE ${PROJECT_BINARY_DIR}/packaging/shlibs
     "libkavrolink ${PROJECT_VERSION_MAJOR} libkavrolink1 (>= ${PROJECT_VERSION})\n")
# The postinst and postrm do nothing: without them CPack would write scripts that run
# ldconfig, which the trigger makes redundant.
set(_kavro_runtime_control ${KAVRO_PACKAGING_DIR}/debian/libkavrolink1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_kavro_runtime_control}/triggers
    ${_kavro_runtime_control}/postinst ${_kavro_runtime_control}/postrm
    ${_kavro_runtime_control}/symbols ${PROJECT_BINARY_DIR}/packaging/shlibs)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkavrolink-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"link server library of the Vistane imaging suite (development files)
kavrolink opens help and other links for a device of the Vistane imaging
suite.

This package holds what a program that uses the library is built with: the C
header kavrolink.h, the pkg-config file, the CMake package (find_package
(kavrolink), target kavrolink::kavrolink) and the manual page kavrolink(3).")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kavro)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# conffiles: dpkg keeps an administrator's edits of these across upgrades.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles
     "${KAVRO_CONF_DIR}/registry.reg\n${KAVRO_CONF_DIR}/devices.ini\n")
set(CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
"command-line tool for the links and configuration of kavrolink
kavro opens, tests and explains the links of the Vistane imaging suite's link
server, checks every link of a device's databases, lints database files and
shows the effective configuration of the machine (kavro doctor).

The package holds the tool, its manual pages kavro(1) and kavro-databases(5),
completions for bash, zsh and fish, the machine's configuration
/etc/kavro/registry.reg and /etc/kavro/devices.ini (commented samples that
describe the demo in /usr/share/kavro/demo) and that demo.")

# Within one version, the three packages go together: the -dev files and the tool are built
# from the same tree as the library (the tool carries the same core and answers for what the
# library of its own version does).
set(_kavro_same "libkavrolink1 (= ${KAVRO_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_kavro_same}")
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${_kavro_same}")

# The components' own names as the Debian package names: in the file names too.
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME libkavrolink1)
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME libkavrolink-dev)
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME kavro)

include(CPack)

# Tests (label packages): the packages built by scripts/package.sh in a tree of their own
# under this one, then checked, linted, installed into a scratch root and reinstalled.
# A sanitizer tree skips them: the packages are built without sanitizers in any case.
if(KAVRO_BUILD_TESTS AND TARGET kavro AND NOT KAVRO_SANITIZE)
  set(_kavro_pkg_test ${PROJECT_SOURCE_DIR}/tests/packages/packages_test.sh)
  set(_kavro_pkg_out ${PROJECT_BINARY_DIR}/tests/packages/out)
  set(_kavro_pkg_work ${PROJECT_BINARY_DIR}/tests/packages)
  add_test(NAME packages.build
           COMMAND bash ${_kavro_pkg_test} build ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR}/tests/packages/tree ${_kavro_pkg_out})
  # The package tree builds with up to 8 jobs, and ctest counts them against its -j, so the
  # tests that run beside it keep their share of the machine.
  cmake_host_system_information(RESULT _kavro_cores QUERY NUMBER_OF_LOGICAL_CORES)
  if(_kavro_cores GREATER 8)
    set(_kavro_cores 8)
  endif()
  set_tests_properties(packages.build PROPERTIES FIXTURES_SETUP kavro_debs LABELS packages
                       TIMEOUT 600 PROCESSORS ${_kavro_cores}
                       ENVIRONMENT KAVRO_PACKAGE_JOBS=${_kavro_cores})
  add_test(NAME packages.contents COMMAND bash ${_kavro_pkg_test} contents ${_kavro_pkg_out})
  add_test(NAME packages.lintian COMMAND bash ${_kavro_pkg_test} lintian ${_kavro_pkg_out})
  add_test(NAME packages.installed
           COMMAND bash ${_kavro_pkg_test} installed ${_kavro_pkg_out} ${_kavro_pkg_work}/installed)
  add_test(NAME packages.upgrade
           COMMAND bash ${_kavro_pkg_test} upgrade ${_kavro_pkg_out} ${_kavro_pkg_work}/upgrade)
  set_tests_properties(packages.contents packages.lintian packages.installed packages.upgrade
                       PROPERTIES FIXTURES_REQUIRED kavro_debs LABELS packages TIMEOUT 300)
endif()
