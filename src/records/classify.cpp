// ClassifyLink, PrepareTarget and ClassifyHelpFile: the type code, the target and the help
// type of a link record.
#include <string_view>

#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

struct TypeCode {
    std::string_view code;
    int32_t linkType;
    uint8_t verifyTarget;
};

// In the order they are compared. Help files, tours, web addresses and HTML Help targets
// are names or addresses rather than paths; their handlers check them.
constexpr TypeCode kTypeCodes[] = {
    {"WH", kLinkTypeWinHelp, 0},   {"WE", kLinkTypeProgram, 1},
    {"WX", kLinkTypeProgramNoArgs, 1}, {"TE", kLinkTypeTour, 0},
    {"TD", kLinkTypeEntryPoint, 1}, {"SE", kLinkTypeShell, 1},
    {"TA", kLinkTypeTA, 1},        {"WL", kLinkTypeWeb, 0},
    {"HH", kLinkTypeHtmlHelp, 0},
};

struct HelpCode {
    std::string_view code;
    int32_t helpType;
};

constexpr HelpCode kHelpCodes[] = {
    {"RF", 1}, {"TS", 2}, {"TK", 3}, {"DR", 4}, {"CS", 5}, {"TU", 6},
};

}  // namespace

int CLinkRequest::ClassifyLink() {
    const std::string code = GetField(2);
    m_bVerifyTarget = 1;
    for (const TypeCode& entry : kTypeCodes) {
        if (entry.code != code) continue;
        m_nLinkType = entry.linkType;
        m_bVerifyTarget = entry.verifyTarget;
        return 1;
    }
    m_nLinkType = kLinkTypeNone;
    m_strErrorDetail = code;
    ReportError(IDS_INVALID_LINK_TYPE);
    return 0;
}

int CLinkRequest::PrepareTarget() {
    m_strTarget.clear();
    m_strTarget = GetField(3);
    if (m_strTarget.empty()) {
        m_strErrorDetail.clear();
        ReportError(IDS_LINK_INFO_MISSING);
        return 0;
    }
    if (m_bVerifyTarget == 1) {
        m_bCheckingDir = 0;
        const int found = CheckPath(m_strTarget);
        if (found != 1) return found;
    }
    if (m_nLinkType == kLinkTypeWinHelp) ClassifyHelpFile();
    return 1;
}

void CLinkRequest::ClassifyHelpFile() {
    for (const HelpCode& entry : kHelpCodes) {
        if (entry.code == m_strTarget) {
            m_nHelpType = entry.helpType;
            return;
        }
    }
    m_nHelpType = 1;
}

}  // namespace kavro
