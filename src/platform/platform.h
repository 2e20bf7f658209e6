// The platform interface: every facility the core needs from the operating system, one member
// each, shaped like the Windows call it stands for (same arguments, same order, same result
// conventions), so that the core follows its algorithms call for call and a test can assert
// the exact arguments.
//
// Backends:
//   win32/   the real Windows calls (kavrolink.dll)
//   posix/   the Linux desktop's facilities (libkavrolink.so); each file of posix/ starts with
//            the Windows behaviour it reproduces and how
//   tests/support/fake_platform.h   records every call and answers from a script
//
// Paths are handed over exactly as the core composes them, with backslashes. A backend that
// touches a file system with another separator converts at that moment, never earlier.
//
// No member throws. A failure is reported the way the Windows call reports it.
#pragma once

#include "base/com.h"
#include "base/types.h"
#include "base/wide_strings.h"

namespace kavro::platform {

// Functions reached through GetProcAddress.
// HtmlHelpA, export ordinal 14 of the HTML Help control library.
using PFN_HtmlHelpA = HWND(KAVRO_STDCALL*)(HWND caller, const char* file, UINT command,
                                           DWORD_PTR data);
// KAVROEntryPoint of a link library: the link ID and the device identifier (a BSTR that the
// library owns for the duration of the call; the entry point only reads it). Non-zero is
// success. The type is exactly the one link libraries are told to export,
//   int KAVROEntryPoint(int linkId, const char16_t* deviceId)   (WINAPI on Windows),
// so that a call through it is a call of a function of that very type.
using PFN_KAVROEntryPoint = int(KAVRO_STDCALL*)(int linkId, const OLECHAR* deviceId);

class IPlatform : public IWideStrings {
public:

    // ---- profile (INI) files ---------------------------------------------------------------
    // GetPrivateProfileStringA: copies the value of [app] key from `fileName` into `buffer`
    // (at most size - 1 characters and a NUL), or `defaultText` when the file, section or key
    // is missing. Returns the number of characters copied, without the NUL.
    virtual DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                           const char* defaultText, char* buffer, DWORD size,
                                           const char* fileName) = 0;

    // ---- files -----------------------------------------------------------------------------
    // FindFile: true when a file or a directory of that name exists. A relative name is taken
    // from the process's current directory. Wildcards match on Windows (FindFirstFileA); the
    // posix backend takes them literally.
    virtual bool FindFile(const char* name) = 0;

    // ---- registry --------------------------------------------------------------------------
    virtual LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                               HKEY* result) = 0;
    // Copies the raw bytes of the value, as Windows stores them (a REG_DWORD is 4 little-endian
    // bytes, a REG_SZ its bytes with the terminating NUL). `type` and `data` may be null.
    // ERROR_MORE_DATA when *dataSize is too small; *dataSize then holds the size needed.
    virtual LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                                  BYTE* data, DWORD* dataSize) = 0;
    virtual LONG RegCloseKey(HKEY key) = 0;

    // ---- user interface --------------------------------------------------------------------
    virtual int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) = 0;
    // The library's own string resources (the message table). Copies at most bufferMax - 1
    // characters and a NUL; returns the number copied, 0 when the ID does not exist.
    virtual int LoadStringA(UINT id, char* buffer, int bufferMax) = 0;
    virtual HWND GetDesktopWindow() = 0;
    virtual HWND GetWindow(HWND window, UINT command) = 0;
    virtual int GetDlgCtrlID(HWND window) = 0;

    // ---- help engines ----------------------------------------------------------------------
    virtual BOOL WinHelpA(HWND owner, const char* helpFile, UINT command, ULONG_PTR data) = 0;

    // ---- libraries -------------------------------------------------------------------------
    virtual HMODULE LoadLibraryA(const char* fileName) = 0;
    // `procName` is a name, or an ordinal made with MakeIntResource.
    virtual FARPROC GetProcAddress(HMODULE module, const char* procName) = 0;
    virtual BOOL FreeLibrary(HMODULE module) = 0;

    // ---- shell and processes ---------------------------------------------------------------
    virtual HINSTANCE_RESULT ShellExecuteA(HWND owner, const char* verb, const char* file,
                                           const char* parameters, const char* directory,
                                           int showCommand) = 0;
    // `result` receives the program path; it holds at least 260 characters.
    virtual HINSTANCE_RESULT FindExecutableA(const char* file, const char* directory,
                                             char* result) = 0;
    // `commandLine` is writable, as Windows requires. Security attributes are always null in
    // this library and are therefore not part of the interface.
    virtual BOOL CreateProcessA(const char* applicationName, char* commandLine,
                                BOOL inheritHandles, DWORD creationFlags, void* environment,
                                const char* currentDirectory, StartupInfo* startupInfo,
                                ProcessInformation* processInformation) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual BOOL SetCurrentDirectoryA(const char* path) = 0;
    // The C run-time's _chdir: 0 on success, -1 on failure.
    virtual int _chdir(const char* path) = 0;

    // ---- system values ---------------------------------------------------------------------
    // Both return the length copied, or the size needed (with the NUL) when `size` is too small,
    // or 0 on failure.
    virtual UINT GetSystemDirectoryA(char* buffer, UINT size) = 0;
    virtual UINT GetWindowsDirectoryA(char* buffer, UINT size) = 0;
    virtual void GetLocalTime(SystemTime* time) = 0;
    // Both return the characters written with the NUL, 0 on failure; `format` is null for the
    // locale's default format.
    virtual int GetDateFormatA(LCID locale, DWORD flags, const SystemTime* time,
                               const char* format, char* buffer, int size) = 0;
    virtual int GetTimeFormatA(LCID locale, DWORD flags, const SystemTime* time,
                               const char* format, char* buffer, int size) = 0;
    // *size: in, the buffer size; out, the characters written with the NUL, or the size needed
    // when the call fails with ERROR_INSUFFICIENT_BUFFER (see GetLastError).
    virtual BOOL GetUserNameA(char* buffer, DWORD* size) = 0;
    virtual DWORD GetLastError() = 0;
    virtual void GetSystemInfo(SystemInfo* info) = 0;
    virtual BOOL GlobalMemoryStatusEx(MemoryStatusEx* status) = 0;

    // ---- COM -------------------------------------------------------------------------------
    virtual HRESULT CoInitialize(void* reserved) = 0;
    virtual void CoUninitialize() = 0;
    virtual HRESULT CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                                     const Guid& iid, void** object) = 0;

    // ---- wide strings and the ANSI / wide conversion: IWideStrings ------------------------

    // ---- locks -----------------------------------------------------------------------------
    // A re-entrant lock: a critical section on Windows. Null when it cannot be made.
    virtual LockHandle InitializeCriticalSection() = 0;
    virtual void EnterCriticalSection(LockHandle lock) = 0;
    virtual void LeaveCriticalSection(LockHandle lock) = 0;
    virtual void DeleteCriticalSection(LockHandle lock) = 0;

    // ---- call scope (no Windows call) ------------------------------------------------------
    // Bracket one exported call on the calling thread (scopes nest). Inside, a backend may take
    // a file it has already found unchanged, and the answer of FindFile, as holding for the
    // rest of the call. Backends without such reuse, and the fake, do nothing.
    virtual void BeginCall() {}
    virtual void EndCall() {}
};

// The platform of this process: the backend the library was built with, unless a test has put
// another in its place. Never null.
IPlatform& DefaultPlatform();

// Puts `platform` in place of the default (null restores the built-in one). For tests and for
// the tool's tracing runs; not thread-safe against calls that are in progress.
void SetDefaultPlatform(IPlatform* platform);

// Provided by each backend: the process's built-in platform.
IPlatform& SystemPlatform();

}  // namespace kavro::platform
