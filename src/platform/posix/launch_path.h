// POSIX calls only.
//
// Finding the program of a launch. A name with a "/" is taken as it is: absolute, or relative
// to the library's current folder (current_folder.h; not to the folder the program starts in). A bare name is
// searched in the directories of $PATH (or /usr/local/bin:/usr/bin:/bin when PATH is unset),
// in order, skipping empty and relative entries, so that the current directory can never
// shadow a program; the first regular file there that may be executed is taken.
//   FindProgram("lp")           -> "/usr/bin/lp"
//   FindProgram("tools/a.out")  -> "<current folder>/tools/a.out"
//   FindProgram("no-such-tool") -> nothing
#pragma once

#include <optional>
#include <string>

namespace kavro::platform::posix {

std::optional<std::string> FindProgram(const std::string& name);

// A regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace kavro::platform::posix
