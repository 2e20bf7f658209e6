// POSIX calls only.
//
// The posix layer's settings: string values under
//   HKEY_LOCAL_MACHINE\Software\Tarnwick\Vistane\Kavro\Posix
// of the registry file ($KAVRO_REGISTRY, else <etc>/registry.reg), each overridden by its
// environment variable when that is set:
//   DeviceInfo     KAVRO_DEVICE_INFO      device file of the built-in service  <etc>/devices.ini
//   Opener         KAVRO_OPENER           opens documents, pages, addresses    xdg-open
//   WinHelpViewer  KAVRO_WINHELP_VIEWER   shows WinHelp files                  none
//   HtmlHelpViewer KAVRO_HTMLHELP_VIEWER  shows compiled help files (.chm)     none: built in
//   HtmlHelpPanes  KAVRO_HTMLHELP_PANES   "0": the built-in control hands the  1
//                                         bare topic, not the viewer page with
//                                         contents, index and search
//   HtmlHelpCacheBudget  KAVRO_HTMLHELP_CACHE_BUDGET   the unpacked compiled   1G
//                                         help files' cache at most, in bytes, or with
//                                         K, M or G (powers of 1024) after the number
//   MessageLog     KAVRO_MESSAGE_LOG      message boxes are appended to it     none
//   WinDir         (none)                 the Windows directory                /
//   SysDir         (none)                 the system directory                 /usr/lib
// <etc> is <sysconfdir>/kavro, where <sysconfdir> is the configuration folder of the install
// the library was built for (CMake's CMAKE_INSTALL_FULL_SYSCONFDIR at configure time, compiled
// in): /etc for a /usr install (so /etc/kavro), /usr/local/etc for the default /usr/local one,
// <prefix>/etc otherwise.
//
// KAVRO_DEBUG, set and not empty, overrides the registry's Debug value (under
// HKEY_LOCAL_MACHINE\Software\Tarnwick\Vistane\Kavro) for the process: "1" turns message
// reporting on, anything else turns it off. Unset or empty, the registry's value counts.
//
// Every setting is looked up each time it is needed (within one exported call, once: the
// first answer holds for the rest of the call, call_scope.h's CallScopeId): the environment,
// and the registry file's kept parse (CRegistryFile::Current, under the freshness rule of
// file_stamp.h), so a change of the file or of the environment counts from the next call on. A registry file that is no
// regular file or is larger than kMaxConfigBytes holds no settings.
//
// A relative path (registry file, device file, message log, or an opener or viewer named with a
// "/") is taken from the working directory the process had when the library was loaded, not
// from the current one: links move the current directory, and the setting must keep naming the
// same file. A bare program name is looked up on PATH.
//
// Every variable is read through environment.h: in a set-user-ID or set-group-ID process none
// counts, and the file's values and the defaults hold.
//
// A variable that is set counts even when it is empty; an empty value (from the variable or
// from the file) means "none": no opener, no viewer, no log, no device file. The file's values
// are taken when they are REG_SZ or REG_EXPAND_SZ (not expanded); other types are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavro::platform::posix::settings {

// The folder of the default registry and device files: <sysconfdir>/kavro.
std::string ConfigurationDirectory();

// The registry file's path.
std::string RegistryFilePath();

// KAVRO_DEBUG's word on reporting: none when it is unset or empty, else whether it is "1".
std::optional<bool> DebugOverride();

// The device file, the opener, the viewer, the log: the setting, or its default (nothing for
// the last two). An empty text means none.
std::string DeviceInfoPath();
std::string Opener();
// True when the opener comes from the file or the environment, not from the default.
bool IsOpenerCustom();
std::string WinHelpViewer();
std::string HtmlHelpViewer();
// False when HtmlHelpPanes is "0" (blanks around it aside); any other value, or none, is true.
bool HtmlHelpPanes();
// HtmlHelpCacheBudget in bytes: a decimal number, optionally followed by K, M or G (any case,
// powers of 1024), blanks around it aside ("512M" -> 536870912). None, or a value that is not
// such a number (or too large for 64 bits): 1 GiB.
uint64_t HtmlHelpCacheBudget();
std::string MessageLogPath();
std::string WindowsDirectory();
std::string SystemDirectory();

}  // namespace kavro::platform::posix::settings
