// Win32 calls only.
// Window queries for dialog help, and WinHelp.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

// Forwards each window query and the help request to the system function of the same name and
// hands its result back unchanged; window handles passed in are first cast to the system's handle
// type.
HWND CWin32Platform::GetDesktopWindow() {
    return ::GetDesktopWindow();
}

HWND CWin32Platform::GetWindow(HWND window, UINT command) {
    return ::GetWindow(static_cast<::HWND>(window), command);
}

int CWin32Platform::GetDlgCtrlID(HWND window) {
    return ::GetDlgCtrlID(static_cast<::HWND>(window));
}

BOOL CWin32Platform::WinHelpA(HWND owner, const char* helpFile, UINT command, ULONG_PTR data) {
    return ::WinHelpA(static_cast<::HWND>(owner), helpFile, command, data);
}

}  // namespace kavro::platform::win32
