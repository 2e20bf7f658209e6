// POSIX calls only.
//
// The process's current directory: SetCurrentDirectoryA and _chdir, with the path converted
// ("\" to "/"). SetCurrentDirectoryA fails with GetLastError 3 for a null or empty path, else
// with the translated errno; _chdir gives -1 for those.
#include <unistd.h>

#include <cerrno>

#include "platform/posix/platform.h"

namespace kavro::platform::posix {

BOOL CPosixPlatform::SetCurrentDirectoryA(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        detail::SetLastError(kERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (::chdir(detail::ToNativePath(path).c_str()) != 0) {
        detail::SetLastError(detail::TranslateErrno(errno));
        return 0;
    }
    return 1;
}

int CPosixPlatform::_chdir(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    return ::chdir(detail::ToNativePath(path).c_str()) == 0 ? 0 : -1;
}

}  // namespace kavro::platform::posix
