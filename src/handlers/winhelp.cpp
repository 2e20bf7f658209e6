// WH links: a topic (or the contents) of a WinHelp file in the device's help directory.
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

// WinHelp commands that a record's field 4 is translated into.
constexpr int32_t kHelpContext = 1;  // HELP_CONTEXT: the data is the context number
constexpr int32_t kHelpFinder = 11;  // HELP_FINDER: the data must be 0

}  // namespace

int CLinkRequest::PrepareWinHelp() {
    if (Resolve() != 1) return 0;
    ClassifyHelpFile();

    // An empty field 4 reads as 0 and means "open the topic of this link ID".
    const int32_t command = GetNumericField(4);
    if (command == 0) {
        m_nHelpCommand = kHelpContext;
    } else if (command == kHelpFinder) {
        m_nHelpCommand = kHelpFinder;
        m_nLinkId = 0;
    } else {
        m_nHelpCommand = command;
    }

    if (m_bstrHelpDir == nullptr || m_platform.SysStringLen(m_bstrHelpDir) == 0) FetchHelpDir();
    const std::string helpDir = ToAnsi(m_bstrHelpDir);

    m_bCheckingDir = 1;
    if (CheckPath(helpDir) != 1) return 0;

    m_strHelpPath = helpDir;
    if (!m_strHelpPath.empty() && m_strHelpPath.back() == '\\') m_strHelpPath.pop_back();

    // Companion files that a help file names without a folder are found from the current
    // directory. The host's current directory stays here afterwards.
    m_platform.SetCurrentDirectoryA(helpDir.c_str());

    m_strHelpPath += '\\';
    m_strHelpPath += m_strTarget;
    m_strHelpPath += ".hlp";

    m_bCheckingDir = 0;
    if (CheckPath(m_strHelpPath) != 1) return 0;

    // The window suffix is not part of the file name, so it is added after the file test.
    const std::string window = GetField(5);
    if (!window.empty()) {
        m_strHelpPath += '>';
        m_strHelpPath += window;
    }
    return 1;
}

int CLinkRequest::LinkWinHelp(int linkId) {
    m_nLinkId = linkId;
    // A link whose help directory or file is missing did not open; the preparation has
    // already said why.
    if (PrepareWinHelp() != 1) return 0;

    // The data is the link ID, a signed number: widened with its sign, so that a 64-bit
    // backend reads -7 as -7 (on the 32-bit Windows build both widenings give the same bits).
    const auto data = static_cast<platform::ULONG_PTR>(static_cast<intptr_t>(m_nLinkId));
    if (m_platform.WinHelpA(nullptr, m_strHelpPath.c_str(),
                            static_cast<platform::UINT>(m_nHelpCommand), data) != 0)
        return 1;

    m_strErrorDetail = m_strHelpPath;
    ReportError(IDS_WH_FAILURE);
    return 0;
}

}  // namespace kavro
