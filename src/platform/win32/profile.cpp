// Win32 calls only.
// Profile (INI) reading: the system's own reader, so the databases read exactly as Windows
// reads them; the posix reader is measured against this one.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

DWORD CWin32Platform::GetPrivateProfileStringA(const char* appName, const char* keyName,
                                              const char* defaultText, char* buffer, DWORD size,
                                              const char* fileName) {
    return static_cast<DWORD>(
        ::GetPrivateProfileStringA(appName, keyName, defaultText, buffer, size, fileName));
}

}  // namespace kavro::platform::win32
