// The fake's launching calls: ShellExecuteA, FindExecutableA, CreateProcessA and the handles
// it hands out.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

void CFakePlatform::SetShellExecuteResult(HINSTANCE_RESULT result) { m_impl->shellResult = result; }
void CFakePlatform::SetFindExecutableResult(HINSTANCE_RESULT result) {
    m_impl->findExecutableResult = result;
}
void CFakePlatform::SetFindExecutablePath(const std::string& path) {
    m_impl->findExecutablePath = path;
}
void CFakePlatform::SetCreateProcessResult(BOOL result) { m_impl->createProcessResult = result; }
int CFakePlatform::OpenHandles() const {
    // Each successful CreateProcessA adds two handles, one for the process and one for the thread,
    // so a caller that closes only one of them leaves 1 here.
    CHold hold(m_impl->mutex);
    return static_cast<int>(m_impl->openHandles.size());
}

// ---- IPlatform ------------------------------------------------------------------------------

HINSTANCE_RESULT CFakePlatform::ShellExecuteA(HWND owner, const char* verb, const char* file,
                                             const char* parameters, const char* directory,
                                             int showCommand) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("ShellExecuteA", [&] {
        return RenderHandle(owner) + ", " + RenderText(verb) + ", " + RenderText(file) + ", " +
               RenderText(parameters) + ", " + RenderText(directory) + ", " +
               std::to_string(showCommand);
    });
    return failed ? 2 : m_impl->shellResult;  // 2: SE_ERR_FNF
}

HINSTANCE_RESULT CFakePlatform::FindExecutableA(const char* file, const char* directory,
                                               char* result) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "FindExecutableA", [&] { return RenderText(file) + ", " + RenderText(directory); });
    const HINSTANCE_RESULT answer = failed ? 2 : m_impl->findExecutableResult;
    // Results above 32 mean success. With 33 the caller gets the scripted path, with 31 an empty
    // string, so an old path in the buffer cannot pass for an answer. The buffer must have room
    // for 260 bytes.
    if (result != nullptr) CopyCut(answer > 32 ? m_impl->findExecutablePath : "", result, 260);
    return answer;
}

BOOL CFakePlatform::CreateProcessA(const char* applicationName, char* commandLine,
                                  BOOL inheritHandles, DWORD creationFlags, void* environment,
                                  const char* currentDirectory, StartupInfo* startupInfo,
                                  ProcessInformation* processInformation) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("CreateProcessA", [&] {
        // The startup info may be null; of its fields only cb is logged.
        return RenderText(applicationName) + ", " + RenderText(commandLine) + ", " +
               std::to_string(inheritHandles) + ", " + std::to_string(creationFlags) + ", " +
               RenderHandle(environment) + ", " + RenderText(currentDirectory) + ", " +
               (startupInfo == nullptr ? "null" : std::to_string(startupInfo->cb));
    });
    // A null processInformation counts as a failure, since the new handles would have nowhere to
    // go and could never be closed. On failure the structure is not written and no handle is
    // opened.
    if (failed || !m_impl->createProcessResult || processInformation == nullptr) {
        m_impl->lastError = kERROR_FILE_NOT_FOUND;
        return 0;
    }
    // Counting up before each use gives the two handles different values: from 100 they become 101
    // and 102. Closing one therefore cannot be taken for closing the other.
    const uintptr_t process = ++m_impl->nextHandle;
    const uintptr_t thread = ++m_impl->nextHandle;
    m_impl->openHandles.insert(process);
    m_impl->openHandles.insert(thread);
    processInformation->hProcess = reinterpret_cast<HANDLE>(process);
    processInformation->hThread = reinterpret_cast<HANDLE>(thread);
    // The ids simply repeat the handle numbers, so they differ from each other as well.
    processInformation->dwProcessId = static_cast<DWORD>(process);
    processInformation->dwThreadId = static_cast<DWORD>(thread);
    return 1;
}

BOOL CFakePlatform::CloseHandle(HANDLE handle) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("CloseHandle", [&] { return RenderHandle(handle); });
    // The handle is taken off the list even when the call is set to fail, so closing it again
    // after a failed answer is reported as misuse. A handle this fake did not give out, null
    // included, is reported the same way.
    if (m_impl->openHandles.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
        ReportMisuse("CloseHandle of a handle that is not open: " + RenderHandle(handle));
        return 0;
    }
    return failed ? 0 : 1;
}

}  // namespace kavro::testing
