// ClassifyLink, PrepareTarget and ClassifyHelpFile: the type code, the target and the help
// type of a link record.
#include <string_view>

#include "records/link_codes.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

// Fills in the link's type and target from its record, in two steps that Resolve runs in order.
// Field 2 is matched here against the code table, and PrepareTarget then reads field 3 using the
// type and the verify flag set here.
int CLinkRequest::ClassifyLink() {
    const std::string code = GetField(2);
    m_bVerifyTarget = 1;
    for (const LinkTypeCode& entry : kLinkTypeCodes) {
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
        // CheckPath picks its message by this flag, so 0 makes a failure report a missing file.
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
    // The match is exact and includes case: "TS" gives 2, while "ts" gives 1.
    m_nHelpType = 1;
}

}  // namespace kavro
