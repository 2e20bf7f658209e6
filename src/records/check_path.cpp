// CheckPath: does a file or directory exist, and in which folder does it lie.
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

int CLinkRequest::CheckPath(std::string path) {
    if (path.empty()) return 0;
    // A directory is named with or without its final backslash; the search wants it
    // without. Only one is removed.
    std::string probe = path;
    if (probe.back() == '\\') probe.pop_back();
    if (m_platform.FindFile(probe.c_str())) {
        const size_t cut = path.rfind('\\');
        m_strWorkDir = cut == std::string::npos ? std::string() : path.substr(0, cut);
        return 1;
    }
    m_strErrorDetail = path;
    ReportError(m_bCheckingDir == 1 ? IDS_MISSING_DIR : IDS_MISSING_FILE);
    return 0;
}

}  // namespace kavro
