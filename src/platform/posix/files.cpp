// POSIX calls only.
//
// FindFile: true when a file or a directory of that name exists (stat, which follows symbolic
// links, so a dangling link does not exist). The name is converted ("\" to "/") and taken
// literally: "*" and "?" are not expanded, so a pattern finds only a file of that very name.
// A relative name is taken from the library's current folder (current_folder.h); an empty or
// null name exists nowhere. Within an exported call, the answer for an absolute name is taken once
// (call_scope.h).
#include <sys/stat.h>

#include <string>

#include "platform/posix/current_folder.h"
#include "platform/posix/call_scope.h"
#include "platform/posix/platform.h"
#include "platform/posix/thread_kept.h"

namespace kavro::platform::posix {

bool CPosixPlatform::FindFile(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    struct stat info {};
    thread_local CThreadKept<std::string> t_native;
    std::string local;
    std::string& native = t_native.Usable() ? t_native.value : local;
    detail::ToNativePath(name, native);
    return StatPath(InCurrentFolder(native), &info) == 0;
}

}  // namespace kavro::platform::posix
