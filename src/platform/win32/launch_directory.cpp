// Win32 calls only.
// The process's current directory: SetCurrentDirectoryA and _chdir.
#include <direct.h>

#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

BOOL CWin32Platform::SetCurrentDirectoryA(const char* path) {
    return ::SetCurrentDirectoryA(path);
}

int CWin32Platform::_chdir(const char* path) {
    return ::_chdir(path);
}

}  // namespace kavro::platform::win32
