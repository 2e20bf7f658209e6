// POSIX calls only.
//
// Windows on Linux are opaque pointers of the host. The library needs two queries of them for
// context help, which a host installs with KavroSetWindowQueries (include/kavrolink.h):
//   - GetWindow(w, GW_HWNDNEXT) calls the host's next-sibling query; without one, or for a
//     null window or any other command, there is no window (null).
//   - GetDlgCtrlID(w) calls the host's control-ID query; without one, or for a null window, 0.
//   - GetDesktopWindow gives a pseudo window that stands for the desktop (never dereferenced).
// The queries are held in atomics: a host may install them while other threads make links.
#include <atomic>

#include "kavrolink.h"
#include "platform/posix/platform.h"

namespace kavro::platform::posix {

namespace {

using NextSiblingQuery = void* (*)(void*);
using ControlIdQuery = int (*)(void*);

std::atomic<NextSiblingQuery> g_pfnNextSibling{nullptr};
std::atomic<ControlIdQuery> g_pfnControlId{nullptr};
char g_desktopToken = 0;

}  // namespace

HWND CPosixPlatform::GetDesktopWindow() { return &g_desktopToken; }

HWND CPosixPlatform::GetWindow(HWND window, UINT command) {
    const NextSiblingQuery query = g_pfnNextSibling.load(std::memory_order_acquire);
    if (window == nullptr || command != kGW_HWNDNEXT || query == nullptr) return nullptr;
    return query(window);
}

int CPosixPlatform::GetDlgCtrlID(HWND window) {
    const ControlIdQuery query = g_pfnControlId.load(std::memory_order_acquire);
    if (window == nullptr || query == nullptr) return 0;
    return query(window);
}

}  // namespace kavro::platform::posix

extern "C" KAVRO_API void KavroSetWindowQueries(void* (*nextSibling)(void*),
                                                int (*controlId)(void*)) {
    kavro::platform::posix::g_pfnNextSibling.store(nextSibling, std::memory_order_release);
    kavro::platform::posix::g_pfnControlId.store(controlId, std::memory_order_release);
}
