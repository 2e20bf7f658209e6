// POSIX calls only.
//
// The built-in HTML Help control: what LoadLibraryA("...\hhctrl.ocx") gives on Linux. Its
// export 14 (also by the name "HtmlHelpA") opens the file argument with the opener
// (settings.h), in the process's current directory, which the HTML Help link has just set to
// the help directory:
//   - A ">window" suffix (everything from the first ">") is dropped: the opener takes a file.
//   - The rest is converted ("\" to "/") unless it is a web address, which passes unchanged.
//   - The result is a pseudo window (never a real one, never to be used as one) when the
//     opener started and did not fail, null otherwise, and null for a null or empty file.
//   - The caller window and the command and data are not used: every command shows the file.
#include <string>
#include <string_view>

#include "platform/posix/platform.h"

namespace kavro::platform::posix {

namespace {

// Addresses that stand for the control's module and for the window it "opens".
char g_moduleToken = 0;
char g_windowToken = 0;

HWND KAVRO_STDCALL BuiltInHtmlHelpA(HWND /*caller*/, const char* file, UINT /*command*/,
                                    DWORD_PTR /*data*/) {
    if (file == nullptr) return nullptr;
    std::string_view target = file;
    const size_t window = target.find('>');
    if (window != std::string_view::npos) target = target.substr(0, window);
    if (target.empty()) return nullptr;
    return detail::OpenWithOpener(target, nullptr) > 32 ? &g_windowToken : nullptr;
}

}  // namespace

namespace detail {

HMODULE BuiltInHtmlHelpModule() { return &g_moduleToken; }

FARPROC BuiltInHtmlHelpProc(const char* procName) {
    const bool byOrdinal = IsIntResource(procName);
    if ((byOrdinal && reinterpret_cast<uintptr_t>(procName) == 14) ||
        (!byOrdinal && std::string_view(procName) == "HtmlHelpA")) {
        PFN_HtmlHelpA function = &BuiltInHtmlHelpA;
        return reinterpret_cast<FARPROC>(function);
    }
    return nullptr;
}

}  // namespace detail

}  // namespace kavro::platform::posix
