// The fake's windows and dialogs: message boxes, message texts, the desktop window and the
// windows of a dialog.
#include "support/fake_platform_impl.h"

#include "resources/messages.h"

namespace kavro::testing {

// Answers the window calls from scripted handles and records each call under the mutex. A dialog
// is scripted as a chain: SetNextWindow links one window to the next, SetControlId gives each its
// number, and code under test walks it with GetWindow and GetDlgCtrlID.
void CFakePlatform::SetDesktopWindow(HWND window) { m_impl->desktop = window; }
void CFakePlatform::SetNextWindow(HWND window, HWND next) { m_impl->nextWindow[window] = next; }
void CFakePlatform::SetControlId(HWND window, int id) { m_impl->controlIds[window] = id; }

int CFakePlatform::MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("MessageBoxA", [&] {
        return RenderHandle(owner) + ", " + RenderText(text) + ", " + RenderText(caption) + ", " +
               std::to_string(type);
    });
    if (failed) return 0;
    // Reached only when the box succeeds, so a failed one is in the call log but not in this list.
    // Null texts are kept as empty.
    m_messageBoxes.push_back({caption == nullptr ? "" : caption, text == nullptr ? "" : text, type});
    return 1;  // IDOK
}

int CFakePlatform::LoadStringA(UINT id, char* buffer, int bufferMax) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "LoadStringA", [&] { return std::to_string(id) + ", " + std::to_string(bufferMax); });
    if (buffer == nullptr || bufferMax <= 0) return 0;
    // Emptied first, so a scripted failure or an unknown id leaves an empty string.
    buffer[0] = '\0';
    const char* text = failed ? nullptr : kavro::FindMessageText(static_cast<int>(id));
    if (text == nullptr) return 0;
    return static_cast<int>(CopyCut(text, buffer, static_cast<DWORD>(bufferMax)));
}

HWND CFakePlatform::GetDesktopWindow() {
    CHold hold(m_impl->mutex);
    return m_impl->Record("GetDesktopWindow") ? nullptr : m_impl->desktop;
}

HWND CFakePlatform::GetWindow(HWND window, UINT command) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "GetWindow", [&] { return RenderHandle(window) + ", " + std::to_string(command); });
    if (failed || command != kGW_HWNDNEXT) return nullptr;
    auto next = m_impl->nextWindow.find(window);
    // A window without a scripted successor ends the walk.
    return next == m_impl->nextWindow.end() ? nullptr : next->second;
}

int CFakePlatform::GetDlgCtrlID(HWND window) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("GetDlgCtrlID", [&] { return RenderHandle(window); });
    if (failed) return 0;
    auto id = m_impl->controlIds.find(window);
    // 0 stands for a window without a number as well as for a failed call.
    return id == m_impl->controlIds.end() ? 0 : id->second;
}

}  // namespace kavro::testing
