// POSIX calls only.
//
// Process creation: CreateProcessA and CloseHandle.
//
// CreateProcessA starts the plan of launch_plan.h (PlanCreateProcess) and does not wait for
// the program: a program link's program counts as started once exec has succeeded. The
// program's standard input and output are /dev/null, its standard error the host's; it gets
// none of the host's other descriptors, as a Windows process created without inherited
// handles. hProcess and hThread are handles of this layer that CloseHandle accepts once each;
// dwProcessId and dwThreadId are the program's process ID. On failure: FALSE and GetLastError
// as Windows sets it (2 no such program, 3 no such directory, 5 not executable, 193 not a
// program).
#include <mutex>
#include <new>
#include <set>

#include "platform/posix/launch_plan.h"
#include "platform/posix/launch_spawn.h"
#include "platform/posix/platform.h"

namespace kavro::platform::posix {

namespace {

struct ProcessHandle {
    pid_t pid;
};

std::mutex g_handleLock;
std::set<ProcessHandle*>& LiveHandles() {
    static auto* handles = new std::set<ProcessHandle*>();
    return *handles;
}

HANDLE NewHandle(pid_t pid) {
    auto* handle = new (std::nothrow) ProcessHandle{pid};
    if (handle == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(g_handleLock);
    LiveHandles().insert(handle);
    return handle;
}

}  // namespace

BOOL CPosixPlatform::CreateProcessA(const char* applicationName, char* commandLine,
                                   BOOL /*inheritHandles*/, DWORD /*creationFlags*/,
                                   void* environment, const char* currentDirectory,
                                   StartupInfo* /*startupInfo*/,
                                   ProcessInformation* processInformation) {
    const LaunchPlan plan =
        PlanCreateProcess(applicationName, commandLine, environment, currentDirectory);
    if (!plan.Starts()) {
        detail::SetLastError(plan.nFailure);
        return 0;
    }
    const LaunchOutcome run = LaunchProgram(plan);
    if (!run.Started()) {
        const DWORD error = detail::TranslateErrno(run.nErrno);
        detail::SetLastError(run.bFolderFailed && error == kERROR_FILE_NOT_FOUND
                                 ? kERROR_PATH_NOT_FOUND
                                 : error);
        return 0;
    }
    if (processInformation != nullptr) {
        processInformation->hProcess = NewHandle(run.pid);
        processInformation->hThread = NewHandle(run.pid);
        processInformation->dwProcessId = static_cast<DWORD>(run.pid);
        processInformation->dwThreadId = static_cast<DWORD>(run.pid);
    }
    return 1;
}

BOOL CPosixPlatform::CloseHandle(HANDLE handle) {
    auto* process = static_cast<ProcessHandle*>(handle);
    {
        std::lock_guard<std::mutex> guard(g_handleLock);
        if (LiveHandles().erase(process) == 0) {
            detail::SetLastError(kERROR_INVALID_HANDLE);
            return 0;
        }
    }
    delete process;
    return 1;
}

}  // namespace kavro::platform::posix
