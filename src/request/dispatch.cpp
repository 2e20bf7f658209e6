// The resolve-once cache and the dispatch of a resolved link to its handler.
#include "request/link_request.h"

namespace kavro {

int CLinkRequest::Resolve() {
    // Every handler starts here, so the look-up, its messages and its file checks must
    // happen once per request however often they are asked for.
    if (m_bResolved != 0 || m_bResolveTried != 0) return m_bResolved;
    int result = LookUpLink();
    if (result == 1) result = ClassifyLink();
    if (result == 1) result = PrepareTarget();
    m_bResolveTried = 1;
    m_bResolved = result == 1 ? 1 : 0;
    return m_bResolved;
}

int CLinkRequest::Link(int linkId) {
    m_nLinkId = linkId;
    if (Resolve() != 1) return 0;
    switch (m_nLinkType) {
        case kLinkTypeWinHelp:
            return LinkWinHelp(linkId);
        case kLinkTypeProgram:
        case kLinkTypeProgramNoArgs:
            return LinkProgram(linkId);
        case kLinkTypeTour:
            return LinkTour(linkId);
        case kLinkTypeEntryPoint:
            return LinkEntryPoint(linkId);
        case kLinkTypeShell:
            return LinkShell(linkId);
        case kLinkTypeWeb:
            return LinkWeb(linkId);
        case kLinkTypeHtmlHelp:
            return LinkHtmlHelp(linkId);
        default:  // TA links resolve but have no action
            return 0;
    }
}

int CLinkRequest::TestLink(int linkId) {
    m_nLinkId = linkId;
    if (Resolve() != 1) return 0;
    switch (m_nLinkType) {
        case kLinkTypeWinHelp:
            return PrepareWinHelp();
        case kLinkTypeProgram:
        case kLinkTypeProgramNoArgs:
            return PrepareProgram();
        case kLinkTypeTour:
            return PrepareTour();
        case kLinkTypeEntryPoint:
            return PrepareEntryPoint();
        case kLinkTypeShell:
            return TestShell();
        case kLinkTypeWeb:
            return PrepareWeb();
        case kLinkTypeHtmlHelp:
            return PrepareHtmlHelp();
        default:
            return 0;
    }
}

int CLinkRequest::GetHelpType(int linkId) {
    m_nLinkId = linkId;
    Resolve();
    return m_nHelpType;
}

}  // namespace kavro
