// Win32 calls only.
// Message boxes and the message texts. The texts are the STRINGTABLE of the module that holds
// this code (kavrolink.dll, or a test program that links the same resource).
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

int CWin32Platform::MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    return ::MessageBoxA(static_cast<::HWND>(owner), text, caption, type);
}

int CWin32Platform::LoadStringA(UINT id, char* buffer, int bufferMax) {
    // A zero size makes the wide form hand out a pointer into the resource instead of copying;
    // the ANSI form has no such mode, so refuse it rather than rely on either behaviour.
    if (buffer == nullptr || bufferMax <= 0) return 0;
    return ::LoadStringA(static_cast<HINSTANCE>(ResourceModule()), id, buffer, bufferMax);
}

}  // namespace kavro::platform::win32
