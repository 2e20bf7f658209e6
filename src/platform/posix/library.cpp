// POSIX calls only.
//
// LoadLibraryA, GetProcAddress and FreeLibrary over dlopen, dlsym and dlclose.
//   - A name whose file name (after the last "/" or "\") is "hhctrl.ocx", in any case and in
//     any directory, gives the built-in HTML Help control (htmlhelp_control.cpp): there is no
//     such library on Linux, and the core looks for it by that name.
//   - Any other name is converted ("\" to "/") and opened with RTLD_NOW | RTLD_LOCAL, so a
//     library with unresolved symbols fails at once instead of at its first call. A bare name
//     is searched the way the dynamic loader searches, which never includes the current
//     directory.
//   - GetProcAddress takes names; ordinals exist only for the built-in control (14 is
//     HtmlHelpA). A null module, an ordinal of a real library or a missing name give null.
//   - A path (a name with a "/") that names anything but a regular file (a FIFO, a device, a
//     folder) is refused before dlopen sees it: dlopen would block for ever on a FIFO that no
//     one writes, in the caller's thread.
//   - GetLastError after a failed load is ERROR_FILE_NOT_FOUND when the file does not exist,
//     else ERROR_BAD_EXE_FORMAT.
#include <dlfcn.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/posix/current_folder.h"
#include "platform/posix/htmlhelp_control.h"
#include "platform/posix/library.h"
#include "platform/posix/platform.h"
#include "platform/posix/syscall_table.h"

namespace kavro::platform::posix {

HMODULE CPosixPlatform::LoadLibraryA(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') {
        detail::SetLastError(kERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (IsHtmlHelpControl(fileName)) return detail::BuiltInHtmlHelpModule();
    // A name with a "/" is a path, taken from the current folder when relative; a bare name is
    // looked up as dlopen(3) looks it up.
    std::string path = detail::ToNativePath(fileName);
    if (path.find('/') != std::string::npos) {
        InCurrentFolder(path);
        struct stat info {};
        if (syscalls::Table().stat(path.c_str(), &info) != 0) {
            detail::SetLastError(kERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        if (!S_ISREG(info.st_mode)) {
            detail::SetLastError(kERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        struct stat info {};
        const bool exists =
            path.find('/') == std::string::npos || syscalls::Table().stat(path.c_str(), &info) == 0;
        detail::SetLastError(exists ? kERROR_BAD_EXE_FORMAT
                                    : kERROR_FILE_NOT_FOUND);
    }
    return handle;
}

FARPROC CPosixPlatform::GetProcAddress(HMODULE module, const char* procName) {
    if (module == nullptr || procName == nullptr) return nullptr;
    if (module == detail::BuiltInHtmlHelpModule()) return detail::BuiltInHtmlHelpProc(procName);
    if (IsIntResource(procName)) return nullptr;
    void* symbol = ::dlsym(module, procName);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL CPosixPlatform::FreeLibrary(HMODULE module) {
    if (module == nullptr) return 0;
    if (module == detail::BuiltInHtmlHelpModule()) return 1;
    return ::dlclose(module) == 0 ? 1 : 0;
}

}  // namespace kavro::platform::posix
