// POSIX calls only.
//
// The Linux backend of the platform interface. Each facility lives in its own file (profile,
// files, registry, message_box, launch_*, library, htmlhelp_control, system, bstr, windows,
// com, locks); this header declares the class they all implement and the few helpers they
// share. Settings (registry file path, opener, viewer, ...) are described in settings.h.
//
// Paths from the core use backslashes. Each backslash becomes "/" at the moment a path meets
// the file system or a process (ToNativePath), never earlier; web addresses are passed on
// unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kavro::platform::posix {

class CPosixPlatform final : public IPlatform {
public:
    DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                   const char* defaultText, char* buffer, DWORD size,
                                   const char* fileName) override;
    bool FindFile(const char* name) override;
    LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                       HKEY* result) override;
    LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                          BYTE* data, DWORD* dataSize) override;
    LONG RegCloseKey(HKEY key) override;
    int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) override;
    int LoadStringA(UINT id, char* buffer, int bufferMax) override;
    HWND GetDesktopWindow() override;
    HWND GetWindow(HWND window, UINT command) override;
    int GetDlgCtrlID(HWND window) override;
    BOOL WinHelpA(HWND owner, const char* helpFile, UINT command, ULONG_PTR data) override;
    HMODULE LoadLibraryA(const char* fileName) override;
    FARPROC GetProcAddress(HMODULE module, const char* procName) override;
    BOOL FreeLibrary(HMODULE module) override;
    HINSTANCE_RESULT ShellExecuteA(HWND owner, const char* verb, const char* file,
                                   const char* parameters, const char* directory,
                                   int showCommand) override;
    HINSTANCE_RESULT FindExecutableA(const char* file, const char* directory,
                                     char* result) override;
    BOOL CreateProcessA(const char* applicationName, char* commandLine, BOOL inheritHandles,
                        DWORD creationFlags, void* environment, const char* currentDirectory,
                        StartupInfo* startupInfo,
                        ProcessInformation* processInformation) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL SetCurrentDirectoryA(const char* path) override;
    int _chdir(const char* path) override;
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
    HRESULT CoInitialize(void* reserved) override;
    void CoUninitialize() override;
    HRESULT CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext, const Guid& iid,
                             void** object) override;
    BSTR SysAllocString(const OLECHAR* text) override;
    BSTR SysAllocStringLen(const OLECHAR* text, UINT length) override;
    UINT SysStringLen(BSTR text) override;
    void SysFreeString(BSTR text) override;
    int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes,
                            OLECHAR* dest, int destChars) override;
    int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* source, int sourceChars,
                            char* dest, int destBytes) override;
    LockHandle InitializeCriticalSection() override;
    void EnterCriticalSection(LockHandle lock) override;
    void LeaveCriticalSection(LockHandle lock) override;
    void DeleteCriticalSection(LockHandle lock) override;
    void BeginCall() override;
    void EndCall() override;
};

namespace detail {

// The calling thread's last error (GetLastError); the codes are those of base/types.h.
void SetLastError(DWORD error);

// The one translation point from errno to a Windows error code.
DWORD TranslateErrno(int error);

// A path from the core as the file system takes it: every "\" becomes "/".
//   ToNativePath("C:\\Help\\RF.hlp") -> "C:/Help/RF.hlp"
std::string ToNativePath(std::string_view path);
// The same into `out` (its room reused: the look-ups of a call convert without allocating).
const std::string& ToNativePath(std::string_view path, std::string& out);

// True for a web address ("https://...", "mailto:..."): a scheme of two or more characters
// before a ":", so that a drive letter ("C:\...") is no scheme. Inline: the tool shows paths
// by the same rule, also where it runs over the test fake.
inline bool IsWebAddress(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// A path as a document opener takes it: a web address unchanged, anything else converted.
std::string ToOpenerArgument(std::string_view file);

// Copies `text` into `buffer` of `size` bytes as Windows' string getters do: when it fits,
// the text and a NUL, returning its length; otherwise nothing, returning the size needed
// with the NUL.
UINT CopyOrNeed(std::string_view text, char* buffer, UINT size);

// Runs the opener (settings.h) with `file` as its last argument (ToOpenerArgument), in
// `directory` when that is neither null nor empty (the plan of launch_plan.h, PlanOpener);
// the way ShellExecuteA's "open" does, with its results: above 32 on success (the opener
// exited 0 within the watch, or is still running then), 2 when the file is missing or the
// opener fails to find it, 3 when the directory is missing, 31 when there is no opener or it
// fails otherwise.
HINSTANCE_RESULT OpenWithOpener(std::string_view file, const char* directory);

// Runs a viewer setting's program (a bare name looked up on PATH, or a path) with `args`
// (argv[0] included) as the WinHelp viewer is run; true when it started and did not fail.
bool RunViewer(const std::string& program, std::vector<std::string> args);

}  // namespace detail

}  // namespace kavro::platform::posix
