// Portable stand-ins for the Windows types and constants that the core passes through the
// platform interface. No OS header is included here: the win32 backend converts each of these
// to the real type at the call, the posix backend and the fake interpret them directly.
//
// Constants carry a `k` prefix because the Windows headers define the plain names (S_OK,
// HKEY_LOCAL_MACHINE, MB_OK, ...) as macros, and both must be visible in the win32 backend.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define KAVRO_STDCALL __stdcall
#else
#define KAVRO_STDCALL
#endif

namespace kavro::platform {

using BOOL = int32_t;
using BYTE = uint8_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using HRESULT = int32_t;
using LCID = uint32_t;
using REGSAM = uint32_t;
using DWORD_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;
using INT_PTR = intptr_t;

// Handles are opaque to the core.
using HWND = void*;
using HKEY = void*;
using HMODULE = void*;
using HANDLE = void*;
using HINSTANCE_RESULT = INT_PTR;  // ShellExecuteA / FindExecutableA result: > 32 is success
using LockHandle = void*;          // a re-entrant lock (a critical section on Windows)

// A procedure address returned by GetProcAddress; the caller casts it to the real type.
using FARPROC = void (*)();

// Wide strings: UTF-16 code units. On Windows these are the very BSTRs of OLE automation
// (wchar_t is 16 bits there and has the same representation).
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

inline bool operator==(const Guid& a, const Guid& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// Same fields, same order as the Windows SYSTEMTIME.
struct SystemTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// The part of SYSTEM_INFO that the library reads.
struct SystemInfo {
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;  // 386, 486, 586, ... as Windows reports it
};

// The part of MEMORYSTATUSEX that the library reads; dwLength as Windows expects it (64).
struct MemoryStatusEx {
    DWORD dwLength;
    uint64_t ullTotalPhys;
};

// STARTUPINFOA as the library fills it: only the size is ever set, everything else is empty.
struct StartupInfo {
    DWORD cb;  // 68, the size of the 32-bit Windows structure (the backend passes its own)
};

struct ProcessInformation {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// ---- constants -------------------------------------------------------------------------

inline constexpr HRESULT kS_OK = 0;
inline constexpr HRESULT kS_FALSE = 1;
inline constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT kE_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT kE_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT kE_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT kRPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT kREGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT kCLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

// The Windows error codes, the one list of them: the registry calls return them, the backends
// and the fake report them through GetLastError.
inline constexpr LONG kERROR_SUCCESS = 0;
inline constexpr LONG kERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG kERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG kERROR_ACCESS_DENIED = 5;
inline constexpr LONG kERROR_INVALID_HANDLE = 6;
inline constexpr LONG kERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG kERROR_INVALID_PARAMETER = 87;
inline constexpr LONG kERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG kERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG kERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG kERROR_BAD_EXE_FORMAT = 193;
inline constexpr LONG kERROR_MORE_DATA = 234;
inline constexpr LONG kERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr LONG kERROR_NONE_MAPPED = 1332;

// Predefined registry roots, with the values Windows gives them: a 32-bit LONG widened to a
// handle, so sign-extended where handles are 64 bits (HKEY_LOCAL_MACHINE is
// 0xFFFFFFFF80000002 on x64, 0x80000002 on 32-bit Windows).
constexpr uintptr_t PredefinedKeyValue(uint32_t value) {
    return static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<LONG>(value)));
}
inline HKEY const kHKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(PredefinedKeyValue(0x80000000u));
inline HKEY const kHKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(PredefinedKeyValue(0x80000002u));

inline constexpr REGSAM kKEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM kKEY_READ = 0x20019;
inline constexpr REGSAM kKEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM kKEY_WOW64_32KEY = 0x0200;

// 64-bit Windows keeps two views of HKLM\Software, one per architecture (a 32-bit process sees
// its own through Software\WOW6432Node). Settings that an installer writes for one architecture
// are looked up in the process's own view first, then in this other one: the 32-bit view for
// an x64 process, the 64-bit view for a 32-bit one (on 32-bit Windows the flag is ignored).
// Where the registry has one view (the posix registry file) there is no other: 0.
#if defined(_WIN32)
inline constexpr REGSAM kKEY_WOW64_OTHER_VIEW =
    sizeof(void*) == 8 ? kKEY_WOW64_32KEY : kKEY_WOW64_64KEY;
#else
inline constexpr REGSAM kKEY_WOW64_OTHER_VIEW = 0;
#endif

inline constexpr DWORD kREG_NONE = 0;
inline constexpr DWORD kREG_SZ = 1;
inline constexpr DWORD kREG_EXPAND_SZ = 2;
inline constexpr DWORD kREG_BINARY = 3;
inline constexpr DWORD kREG_DWORD = 4;
inline constexpr DWORD kREG_MULTI_SZ = 7;

inline constexpr UINT kMB_OK = 0x0;
inline constexpr UINT kMB_ICONERROR = 0x10;

inline constexpr UINT kGW_HWNDNEXT = 2;

inline constexpr UINT kCP_ACP = 0;

inline constexpr LCID kLOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr DWORD kLOCALE_NOUSEROVERRIDE = 0x80000000u;

inline constexpr DWORD kCLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD kCLSCTX_LOCAL_SERVER = 0x4;

inline constexpr DWORD kNORMAL_PRIORITY_CLASS = 0x20;

inline constexpr int kSW_SHOWNORMAL = 1;

inline constexpr UINT kPROCESSOR_INTEL_386 = 386;
inline constexpr UINT kPROCESSOR_INTEL_486 = 486;
inline constexpr UINT kPROCESSOR_INTEL_PENTIUM = 586;

// The ordinal form of GetProcAddress's name argument, as MAKEINTRESOURCEA builds it.
inline const char* MakeIntResource(unsigned ordinal) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(ordinal));
}
inline bool IsIntResource(const char* name) {
    return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

}  // namespace kavro::platform
