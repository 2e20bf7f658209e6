// Win32 calls only.
// The file search: a file or a directory of the name exists when FindFirstFileA finds a
// match, so wildcards in the name are honoured ("help\\*.kdb" exists when any file matches).
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

bool CWin32Platform::FindFile(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    WIN32_FIND_DATAA data;
    HANDLE const search = ::FindFirstFileA(name, &data);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
}

}  // namespace kavro::platform::win32
