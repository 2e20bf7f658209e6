// Win32 calls only.
// The process's built-in platform, the thread's last error, and the module whose resources
// hold the message texts.
#include <atomic>

#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform {

IPlatform& SystemPlatform() {
    // The backend holds no state of its own: one object serves every thread.
    static win32::CWin32Platform s_platform;
    return s_platform;
}

}  // namespace kavro::platform

namespace kavro::platform::win32 {

namespace {
std::atomic<HMODULE> g_hResourceModule{nullptr};
}

DWORD CWin32Platform::GetLastError() {
    return static_cast<DWORD>(::GetLastError());
}

void SetResourceModule(HMODULE module) {
    g_hResourceModule.store(module, std::memory_order_release);
}

HMODULE ResourceModule() {
    HMODULE module = g_hResourceModule.load(std::memory_order_acquire);
    if (module != nullptr) return module;
    // Not started through DllMain (a test program linking the backend): the module that holds
    // this function is the one whose resources were linked with it.
    ::HMODULE own = nullptr;
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCSTR>(&ResourceModule), &own))
        module = own;
    return module;
}

}  // namespace kavro::platform::win32
