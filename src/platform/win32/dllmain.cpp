// Win32 calls only.
// kavrolink.dll's start-up: it records its own module handle, which finds its STRINGTABLE.
// Nothing else runs under the loader lock. Thread notifications stay on: the statically linked
// runtime frees its per-thread data on them.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        kavro::platform::win32::SetResourceModule(instance);
    }
    return TRUE;
}
