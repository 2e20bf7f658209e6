// The fake's help viewers: WinHelpA and the HTML Help control's HtmlHelpA.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

void CFakePlatform::SetWinHelpResult(BOOL result) { m_impl->winHelpResult = result; }
void CFakePlatform::SetHtmlHelpResult(HWND result) { m_impl->htmlHelpResult = result; }

BOOL CFakePlatform::WinHelpA(HWND owner, const char* helpFile, UINT command, ULONG_PTR data) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("WinHelpA", [&] {
        // Command and data are logged as signed numbers, so a command of 0xFFFFFFFF reads as -1.
        // FakeHtmlHelpA logs its own unsigned.
        return RenderHandle(owner) + ", " + RenderText(helpFile) + ", " +
               std::to_string(static_cast<int32_t>(command)) + ", " +
               std::to_string(static_cast<intptr_t>(data));
    });
    return failed ? 0 : m_impl->winHelpResult;
}

// The procedure GetProcAddress hands out for "#14" or "HtmlHelpA" of a scripted library.
namespace fake_detail {

// Callers reach this through a plain function pointer, with no object to pass, so it looks up the
// live fake itself and works on that one's script and log. The check for null must come before
// m_impl is touched.
HWND KAVRO_STDCALL FakeHtmlHelpA(HWND caller, const char* file, UINT command, DWORD_PTR data) {
    CFakePlatform* fake = detail::LiveFake();
    if (fake == nullptr) {
        ReportMisuse("HtmlHelpA called without a live CFakePlatform");
        return nullptr;
    }
    CFakePlatform::Impl& impl = *fake->m_impl;
    CHold hold(impl.mutex);
    const bool failed = impl.Record("HtmlHelpA", [&] {
        return RenderHandle(caller) + ", " + RenderText(file) + ", " + std::to_string(command) +
               ", " + std::to_string(data);
    });
    // A failed call answers with a null window, whatever result is scripted.
    return failed ? nullptr : impl.htmlHelpResult;
}

}  // namespace fake_detail

}  // namespace kavro::testing
