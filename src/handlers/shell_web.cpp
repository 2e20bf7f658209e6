// SE and WL links: a document or a web address handed to the shell, which opens it with the
// program associated with it.
#include <array>

#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

// Shell calls report success with a value above 32; 32 and below are error codes.
constexpr platform::HINSTANCE_RESULT kShellErrorMax = 32;
constexpr const char* kVerbOpen = "open";

}  // namespace

int CLinkRequest::PrepareShell() {
    if (Resolve() != 1) return 0;
    m_strArgs = GetField(4);  // the verb
    return 1;
}

int CLinkRequest::LinkShell(int linkId) {
    m_nLinkId = linkId;
    if (PrepareShell() != 1) return 0;
    if (m_strArgs.empty()) m_strArgs = kVerbOpen;

    const platform::HINSTANCE_RESULT result =
        m_platform.ShellExecuteA(nullptr, m_strArgs.c_str(), m_strTarget.c_str(), nullptr,
                                 m_strWorkDir.c_str(), platform::kSW_SHOWNORMAL);
    if (result > kShellErrorMax) return 1;

    m_strErrorDetail = m_strLinkKey;
    ReportError(IDS_SE_FAILURE);
    return 0;
}

int CLinkRequest::TestShell() {
    const int prepared = PrepareShell();
    if (prepared != 1) return prepared;

    // Only whether the shell knows a program for the file matters, not which one, and not
    // whether that program has the record's verb.
    std::array<char, 260> program{};
    const platform::HINSTANCE_RESULT result =
        m_platform.FindExecutableA(m_strTarget.c_str(), m_strWorkDir.c_str(), program.data());
    return result > kShellErrorMax ? 1 : 0;
}

int CLinkRequest::PrepareWeb() {
    if (Resolve() == 1) {
        m_strArgs = kVerbOpen;
        m_strWorkDir.clear();
    }
    // Link and TestLink come here only once the link has resolved.
    return 1;
}

int CLinkRequest::LinkWeb(int /*linkId: Link has stored it already*/) {
    if (PrepareWeb() != 1) return 0;

    const platform::HINSTANCE_RESULT result = m_platform.ShellExecuteA(
        nullptr, m_strArgs.c_str(), m_strTarget.c_str(), nullptr, nullptr,
        platform::kSW_SHOWNORMAL);
    if (result > kShellErrorMax) return 1;

    m_strErrorDetail = m_strTarget;
    ReportError(IDS_WL_FAILURE);
    return 0;
}

}  // namespace kavro
