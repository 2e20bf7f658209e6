// Win32 calls only.
// Re-entrant locks: critical sections, one heap block each so the handle is a plain pointer.
#include <new>

#include "platform/win32/native.h"
#include "platform/win32/platform.h"

namespace kavro::platform::win32 {

LockHandle CWin32Platform::InitializeCriticalSection() {
    auto* section = new (std::nothrow) CRITICAL_SECTION;
    if (section == nullptr) return nullptr;
    ::InitializeCriticalSection(section);
    return section;
}

void CWin32Platform::EnterCriticalSection(LockHandle lock) {
    if (lock != nullptr) ::EnterCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
}

void CWin32Platform::LeaveCriticalSection(LockHandle lock) {
    if (lock != nullptr) ::LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
}

void CWin32Platform::DeleteCriticalSection(LockHandle lock) {
    if (lock == nullptr) return;
    auto* section = static_cast<CRITICAL_SECTION*>(lock);
    ::DeleteCriticalSection(section);
    delete section;
}

}  // namespace kavro::platform::win32
