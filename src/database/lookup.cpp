// FormatLinkKey and LookUpLink: from a link name or ID to the link record.
#include <string>

#include "records/decimal.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

int CLinkRequest::FormatLinkKey() {
    if (m_nLinkId != 0) {
        m_strLinkKey = std::to_string(m_nLinkId);
        return 1;
    }
    m_strErrorDetail = "0";
    ReportError(IDS_INVALID_LINK_ID);
    return 0;
}

int CLinkRequest::LookUpLink() {
    if (!m_strLinkName.empty()) {
        ReadProfile(m_strDatabase, "LinkNames", m_strLinkName, m_strLinkKey);
        if (m_strLinkKey == kKeyNotFound)
            ReadProfile(m_strProductDatabase, "LinkNames", m_strLinkName, m_strLinkKey);
        // "KeyNotFound!" reads as 0 like any text without leading digits.
        if (!m_strLinkKey.empty()) m_nLinkId = detail::ReadDecimal(m_strLinkKey);
    }
    if (FormatLinkKey() != 1) return 0;
    // The primary database wins: an entry there, even an empty one, is final.
    ReadProfile(m_strDatabase, "Links", m_strLinkKey, m_strRecord);
    if (m_strRecord == kKeyNotFound)
        ReadProfile(m_strProductDatabase, "Links", m_strLinkKey, m_strRecord);
    if (m_strRecord != kKeyNotFound) return 1;
    m_strErrorDetail = m_strLinkKey;
    ReportError(IDS_NONEXISTENT_LINK);
    return 0;
}

}  // namespace kavro
