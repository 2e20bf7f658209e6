// Win32 calls only.
// System values for the macros: directories, date and time, user, processor, memory.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

namespace {

SYSTEMTIME ToNative(const SystemTime& time) {
    SYSTEMTIME native;
    native.wYear = time.wYear;
    native.wMonth = time.wMonth;
    native.wDayOfWeek = time.wDayOfWeek;
    native.wDay = time.wDay;
    native.wHour = time.wHour;
    native.wMinute = time.wMinute;
    native.wSecond = time.wSecond;
    native.wMilliseconds = time.wMilliseconds;
    return native;
}

}  // namespace

UINT CWin32Platform::GetSystemDirectoryA(char* buffer, UINT size) {
    return ::GetSystemDirectoryA(buffer, size);
}

UINT CWin32Platform::GetWindowsDirectoryA(char* buffer, UINT size) {
    return ::GetWindowsDirectoryA(buffer, size);
}

void CWin32Platform::GetLocalTime(SystemTime* time) {
    if (time == nullptr) return;
    SYSTEMTIME native;
    ::GetLocalTime(&native);
    time->wYear = native.wYear;
    time->wMonth = native.wMonth;
    time->wDayOfWeek = native.wDayOfWeek;
    time->wDay = native.wDay;
    time->wHour = native.wHour;
    time->wMinute = native.wMinute;
    time->wSecond = native.wSecond;
    time->wMilliseconds = native.wMilliseconds;
}

int CWin32Platform::GetDateFormatA(LCID locale, DWORD flags, const SystemTime* time,
                                  const char* format, char* buffer, int size) {
    SYSTEMTIME native;
    if (time != nullptr) native = ToNative(*time);
    return ::GetDateFormatA(locale, flags, time != nullptr ? &native : nullptr, format, buffer,
                            size);
}

int CWin32Platform::GetTimeFormatA(LCID locale, DWORD flags, const SystemTime* time,
                                  const char* format, char* buffer, int size) {
    SYSTEMTIME native;
    if (time != nullptr) native = ToNative(*time);
    return ::GetTimeFormatA(locale, flags, time != nullptr ? &native : nullptr, format, buffer,
                            size);
}

BOOL CWin32Platform::GetUserNameA(char* buffer, DWORD* size) {
    if (size == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ::DWORD nativeSize = *size;
    BOOL const ok = ::GetUserNameA(buffer, &nativeSize);
    *size = static_cast<DWORD>(nativeSize);
    return ok;
}

void CWin32Platform::GetSystemInfo(SystemInfo* info) {
    if (info == nullptr) return;
    SYSTEM_INFO native;
    ::GetSystemInfo(&native);
    info->dwNumberOfProcessors = native.dwNumberOfProcessors;
    // An x64 process is told PROCESSOR_AMD_X8664, where a 32-bit one on the same machine is
    // told 586: the library's processor value is the same from both DLLs (and from the posix
    // backend, which maps x86-64 to 586 too).
    info->dwProcessorType = native.dwProcessorType == PROCESSOR_AMD_X8664
                                ? kPROCESSOR_INTEL_PENTIUM
                                : native.dwProcessorType;
}

BOOL CWin32Platform::GlobalMemoryStatusEx(MemoryStatusEx* status) {
    if (status == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's length goes to the system, which refuses any but its own structure size,
    // so a caller that filled it wrongly fails here as it would on Windows.
    MEMORYSTATUSEX native;
    ZeroMemory(&native, sizeof native);
    native.dwLength = status->dwLength;
    BOOL const ok = ::GlobalMemoryStatusEx(&native);
    if (ok) status->ullTotalPhys = native.ullTotalPhys;
    return ok;
}

}  // namespace kavro::platform::win32
