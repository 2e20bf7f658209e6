// Win32 calls only.
// The shell: ShellExecuteA and FindExecutableA.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

#include <shellapi.h>

namespace kavro::platform::win32 {

HINSTANCE_RESULT CWin32Platform::ShellExecuteA(HWND owner, const char* verb, const char* file,
                                              const char* parameters, const char* directory,
                                              int showCommand) {
    HINSTANCE const result = ::ShellExecuteA(static_cast<::HWND>(owner), verb, file, parameters,
                                             directory, showCommand);
    // The result is a number in pointer form, not a module handle: above 32 means success, lower
    // values are error codes, such as 2 for file not found.
    return reinterpret_cast<HINSTANCE_RESULT>(result);
}

// No buffer size is passed, so result must have room for MAX_PATH characters. Success is again a
// value above 32.
HINSTANCE_RESULT CWin32Platform::FindExecutableA(const char* file, const char* directory,
                                                char* result) {
    return reinterpret_cast<HINSTANCE_RESULT>(::FindExecutableA(file, directory, result));
}

}  // namespace kavro::platform::win32
