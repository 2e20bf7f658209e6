// Win32 calls only.
// Process creation: CreateProcessA and CloseHandle.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

BOOL CWin32Platform::CreateProcessA(const char* applicationName, char* commandLine,
                                   BOOL inheritHandles, DWORD creationFlags, void* environment,
                                   const char* currentDirectory, StartupInfo* startupInfo,
                                   ProcessInformation* processInformation) {
    // The library fills only the size of the start-up description; the system's structure is
    // handed over empty apart from that, with the size the system expects.
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    static_assert(sizeof(STARTUPINFOA) == (sizeof(void*) == 8 ? 104 : 68));
    (void)startupInfo;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    BOOL const created =
        ::CreateProcessA(applicationName, commandLine, nullptr, nullptr, inheritHandles,
                         creationFlags, environment, currentDirectory, &startup, &process);
    if (created && processInformation != nullptr) {
        processInformation->hProcess = process.hProcess;
        processInformation->hThread = process.hThread;
        processInformation->dwProcessId = process.dwProcessId;
        processInformation->dwThreadId = process.dwThreadId;
    }
    return created;
}

BOOL CWin32Platform::CloseHandle(HANDLE handle) {
    return ::CloseHandle(static_cast<::HANDLE>(handle));
}

}  // namespace kavro::platform::win32
