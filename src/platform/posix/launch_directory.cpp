// POSIX calls only.
//
// The current directory of links: SetCurrentDirectoryA and _chdir, with the path converted
// ("\" to "/"), set the library's current folder (current_folder.h), never the process's
// current directory, with chdir(2)'s checks. SetCurrentDirectoryA fails with GetLastError 3
// for a null or empty path, else with the translated errno; _chdir gives -1 for those.
#include "platform/posix/current_folder.h"
#include "platform/posix/platform.h"

namespace kavro::platform::posix {

BOOL CPosixPlatform::SetCurrentDirectoryA(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        detail::SetLastError(kERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (const int error = SetCurrentFolder(detail::ToNativePath(path)); error != 0) {
        detail::SetLastError(detail::TranslateErrno(error));
        return 0;
    }
    return 1;
}

int CPosixPlatform::_chdir(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    return SetCurrentFolder(detail::ToNativePath(path)) == 0 ? 0 : -1;
}

}  // namespace kavro::platform::posix
