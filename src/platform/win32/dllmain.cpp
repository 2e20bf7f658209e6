// Win32 calls only.
// kavrolink.dll's start-up: it records its own module handle, which finds its STRINGTABLE,
// and asks for no per-thread notifications. Nothing else runs under the loader lock.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        kavro::platform::win32::SetResourceModule(instance);
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
