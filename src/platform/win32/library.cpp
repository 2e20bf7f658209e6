// Win32 calls only.
// Library loading. A bare file name ("hhctrl.ocx") is never left to the library search order,
// in which the application's folder and the current directory (which help and program links
// move to the help folder) come into play: it is loaded from the system directory, and only a
// name the system directory lacks is taken from the current directory, by its explicit path,
// so that what loads is the file the caller checked there. Names with a folder part are
// loaded as given.
#include <string>

#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

namespace {

bool IsBareName(const char* name) {
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') return false;
    return true;
}

}  // namespace

HMODULE CWin32Platform::LoadLibraryA(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsBareName(fileName)) return ::LoadLibraryA(fileName);

    HMODULE module = ::LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr) return module;
    DWORD const attributes = ::GetFileAttributesA(fileName);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    try {
        std::string const local = std::string(".\\") + fileName;
        return ::LoadLibraryA(local.c_str());
    } catch (...) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

FARPROC CWin32Platform::GetProcAddress(HMODULE module, const char* procName) {
    // An ordinal travels in the low word of the name pointer on both sides of the call.
    return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), procName));
}

BOOL CWin32Platform::FreeLibrary(HMODULE module) {
    return ::FreeLibrary(static_cast<::HMODULE>(module));
}

}  // namespace kavro::platform::win32
