// HH links: a compiled help file, a page under the help directory or a web address, shown in
// the HTML Help viewer. The viewer is reached through the process-wide binding in
// htmlhelp_binding.cpp.
#include "handlers/htmlhelp_binding.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

// HTML Help commands that a record's field 4 is translated into.
constexpr int32_t kHHDisplayTopic = 0;  // HH_DISPLAY_TOPIC
constexpr int32_t kHHHelpContext = 15;  // HH_HELP_CONTEXT: the data is the context number
// The number that means "finder" in a WH record; HH records reuse it for "display topic".
constexpr int32_t kFinderCode = 11;

bool Contains(const std::string& text, const char* what, std::string::size_type from = 0) {
    return text.find(what, from) != std::string::npos;
}

}  // namespace

int CLinkRequest::PrepareHtmlHelp() {
    if (Resolve() != 1) return 0;
    ClassifyHelpFile();

    const int32_t command = GetNumericField(4);
    if (command == 0) {
        m_nHelpCommand = kHHHelpContext;
    } else if (command == kFinderCode) {
        m_nHelpCommand = kHHDisplayTopic;
        m_nLinkId = 0;
    } else {
        m_nHelpCommand = command;
    }

    // The viewer needs an owner; without the caller's window it hangs off the desktop.
    if (m_hWndCaller == nullptr) m_hWndCaller = m_platform.GetDesktopWindow();

    if (m_bstrHelpDir == nullptr || m_platform.SysStringLen(m_bstrHelpDir) == 0) FetchHelpDir();
    const std::string helpDir = ToAnsi(m_bstrHelpDir);

    m_bCheckingDir = 1;
    if (CheckPath(helpDir) != 1) return 0;

    std::string stripped = helpDir;
    if (!stripped.empty() && stripped.back() == '\\') stripped.pop_back();
    m_strHelpPath = stripped;

    // A target that is neither a page under the help directory nor a file argument of its
    // own (the last row below) is found relative to the current directory.
    m_platform.SetCurrentDirectoryA(helpDir.c_str());

    const bool isWeb = Contains(m_strTarget, "http://");
    if (!Contains(m_strTarget, ".htm") && !isWeb) {
        m_strHelpPath += '\\';
        m_strHelpPath += m_strTarget;
        m_strHelpPath += ".chm";
    } else if (Contains(m_strTarget, ".htm", 1)) {
        m_strHelpPath += '\\';
        m_strHelpPath += m_strTarget;
    } else {
        m_strHelpPath = m_strTarget;
    }

    // Web addresses cannot be tested here; the viewer reports them itself.
    m_bCheckingDir = 0;
    const int result = Contains(m_strHelpPath, "http://") ? 1 : CheckPath(m_strHelpPath);

    const std::string window = GetField(5);
    if (!window.empty()) {
        m_strHelpPath += '>';
        m_strHelpPath += window;
    }
    return result;
}

int CLinkRequest::LinkHtmlHelp(int linkId) {
    m_nLinkId = linkId;
    // A link whose help directory or file is missing did not open; the preparation has
    // already said why.
    if (PrepareHtmlHelp() != 1) return 0;

    // The data travels as the 32-bit value the 32-bit library hands over, on every build.
    const auto data = static_cast<platform::DWORD_PTR>(static_cast<uint32_t>(m_nLinkId));
    if (CallHtmlHelp(m_platform, m_state, m_hWndCaller, m_strHelpPath.c_str(),
                     static_cast<platform::UINT>(m_nHelpCommand), data) != nullptr)
        return 1;

    m_strErrorDetail = m_strHelpPath;
    ReportError(IDS_HH_FAILURE);
    return 0;
}

}  // namespace kavro
