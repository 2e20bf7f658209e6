// Win32 calls only.
// CWin32Platform: the platform interface as the real Windows calls. Each member converts the
// portable types of base/types.h to the system's at the call and back; nothing is cached
// and no member throws. The members are spread over files by facility, mirroring posix/.
#pragma once

#include "platform/platform.h"

namespace kavro::platform::win32 {

class CWin32Platform final : public IPlatform {
public:
    // profile.cpp
    DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                   const char* defaultText, char* buffer, DWORD size,
                                   const char* fileName) override;
    // files.cpp
    bool FindFile(const char* name) override;
    // registry.cpp
    LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                       HKEY* result) override;
    LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                          BYTE* data, DWORD* dataSize) override;
    LONG RegCloseKey(HKEY key) override;
    // message_box.cpp
    int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) override;
    int LoadStringA(UINT id, char* buffer, int bufferMax) override;
    // windows.cpp
    HWND GetDesktopWindow() override;
    HWND GetWindow(HWND window, UINT command) override;
    int GetDlgCtrlID(HWND window) override;
    BOOL WinHelpA(HWND owner, const char* helpFile, UINT command, ULONG_PTR data) override;
    // library.cpp
    HMODULE LoadLibraryA(const char* fileName) override;
    FARPROC GetProcAddress(HMODULE module, const char* procName) override;
    BOOL FreeLibrary(HMODULE module) override;
    // launch_shell.cpp
    HINSTANCE_RESULT ShellExecuteA(HWND owner, const char* verb, const char* file,
                                   const char* parameters, const char* directory,
                                   int showCommand) override;
    HINSTANCE_RESULT FindExecutableA(const char* file, const char* directory,
                                     char* result) override;
    // launch_process.cpp
    BOOL CreateProcessA(const char* applicationName, char* commandLine, BOOL inheritHandles,
                        DWORD creationFlags, void* environment, const char* currentDirectory,
                        StartupInfo* startupInfo,
                        ProcessInformation* processInformation) override;
    BOOL CloseHandle(HANDLE handle) override;
    // launch_directory.cpp
    BOOL SetCurrentDirectoryA(const char* path) override;
    int _chdir(const char* path) override;
    // system.cpp
    UINT GetSystemDirectoryA(char* buffer, UINT size) override;
    UINT GetWindowsDirectoryA(char* buffer, UINT size) override;
    void GetLocalTime(SystemTime* time) override;
    int GetDateFormatA(LCID locale, DWORD flags, const SystemTime* time, const char* format,
                       char* buffer, int size) override;
    int GetTimeFormatA(LCID locale, DWORD flags, const SystemTime* time, const char* format,
                       char* buffer, int size) override;
    BOOL GetUserNameA(char* buffer, DWORD* size) override;
    DWORD GetLastError() override;
    void GetSystemInfo(SystemInfo* info) override;
    BOOL GlobalMemoryStatusEx(MemoryStatusEx* status) override;
    // com.cpp
    HRESULT CoInitialize(void* reserved) override;
    void CoUninitialize() override;
    HRESULT CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                             const Guid& iid, void** object) override;
    // bstr.cpp
    BSTR SysAllocString(const OLECHAR* text) override;
    BSTR SysAllocStringLen(const OLECHAR* text, UINT length) override;
    UINT SysStringLen(BSTR text) override;
    void SysFreeString(BSTR text) override;
    int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes,
                            OLECHAR* dest, int destChars) override;
    int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* source,
                            int sourceChars, char* dest, int destBytes) override;
    // locks.cpp
    LockHandle InitializeCriticalSection() override;
    void EnterCriticalSection(LockHandle lock) override;
    void LeaveCriticalSection(LockHandle lock) override;
    void DeleteCriticalSection(LockHandle lock) override;
};

// The module whose string resources LoadStringA reads: the one DllMain recorded, else the
// module (DLL or program) that holds this code.
HMODULE ResourceModule();
// DllMain's record of the DLL's own handle.
void SetResourceModule(HMODULE module);

}  // namespace kavro::platform::win32
