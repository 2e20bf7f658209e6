// Win32 calls only.
// Registry reads. The predefined roots of base/types.h carry the system's own values, so
// handles pass through unchanged; sizes and types are copied because the system's DWORD is a
// different C++ type from ours.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

LONG CWin32Platform::RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                                  HKEY* result) {
    ::HKEY opened = nullptr;
    LONG const status = ::RegOpenKeyExA(static_cast<::HKEY>(key), subKey, options, access, &opened);
    if (result != nullptr) *result = status == ERROR_SUCCESS ? opened : nullptr;
    if (result == nullptr && status == ERROR_SUCCESS) ::RegCloseKey(opened);
    return status;
}

LONG CWin32Platform::RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved,
                                     DWORD* type, BYTE* data, DWORD* dataSize) {
    (void)reserved;  // must be null for the system; never passed on
    ::DWORD nativeType = 0;
    ::DWORD nativeSize = dataSize != nullptr ? *dataSize : 0;
    LONG const status =
        ::RegQueryValueExA(static_cast<::HKEY>(key), valueName, nullptr,
                           type != nullptr ? &nativeType : nullptr, data,
                           dataSize != nullptr ? &nativeSize : nullptr);
    if (type != nullptr) *type = static_cast<DWORD>(nativeType);
    if (dataSize != nullptr) *dataSize = static_cast<DWORD>(nativeSize);
    return status;
}

LONG CWin32Platform::RegCloseKey(HKEY key) {
    return ::RegCloseKey(static_cast<::HKEY>(key));
}

}  // namespace kavro::platform::win32
