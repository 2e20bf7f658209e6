// POSIX calls only.
//
// The library's current folder. On Windows, WinHelp, HTML Help and program links move the
// process's current directory (SetCurrentDirectoryA, _chdir), and stored links rely on the
// relative names that the library resolves afterwards. On Linux the library lives in a host
// that has a current directory of its own (a host that saves a file by a relative name after a
// help click must not write it into the help folder), so this layer never changes it: the
// folder that a link sets is kept here instead, process-wide and for as long as the process
// lives, as Windows keeps its current directory, and every relative path that the layer
// resolves for the library is taken from it:
//   - file tests (FindFile), profile reads, library loads (a name with a "/"),
//   - the program of a launch (a name with a "/"), the folder a program starts in (a relative
//     one is taken from here; none given, a program starts here), and through that folder the
//     relative files handed to the opener and the viewers, and the HTML Help control's file.
// Until a link sets a folder, relative paths resolve against the process's current directory
// as they always have. The folder is kept as the text it was set to (made absolute), so that
// the file system resolves it anew at each use, as a relative path is resolved against a
// current directory.
#pragma once

#include <string>
#include <string_view>

namespace kavro::platform::posix {

// Makes `path` (a native path, "/" separated) the library's current folder, as chdir(2) would
// make it the process's: 0, or the errno that chdir(2) gives for it (ENOENT, ENOTDIR, EACCES,
// ENAMETOOLONG, ...) with the folder left as it was. A relative path is taken from the current
// folder.
//   SetCurrentFolder("/opt/help")  -> 0; then InCurrentFolder("RF.hlp") is "/opt/help/RF.hlp"
int SetCurrentFolder(const std::string& path);

// `path` as the file system is to take it for the library, changed in place: a relative path
// (not empty, not starting with "/") is prefixed with the current folder once one was set; any
// other path, and every path before a folder was set, is left as it is.
std::string& InCurrentFolder(std::string& path);
std::string InCurrentFolder(std::string_view path);

// True once a link has set the current folder.
bool HasCurrentFolder();

// The current folder: the one set last, else the process's current directory (getcwd); empty
// when neither can be told.
std::string CurrentFolder();

// The process's current directory (getcwd, whatever its length), or empty when it cannot be
// told. The layer never changes it.
std::string ProcessDirectory();

// For tests: forgets the folder, so that relative paths resolve against the process's current
// directory again, as in a process where no link has run.
void ForgetCurrentFolder();

}  // namespace kavro::platform::posix
