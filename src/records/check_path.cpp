// CheckPath: does a file or directory exist, and in which folder does it lie.
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

int CLinkRequest::CheckPath(std::string path) {
    if (path.empty()) return 0;
    // A directory is named with or without its final backslash; the search wants it
    // without. Only one is removed.
    const bool slash = path.back() == '\\';
    if (slash) path.pop_back();
    const bool found = m_platform.FindFile(path.c_str());
    if (slash) path.push_back('\\');
    if (found) {
        const size_t cut = path.rfind('\\');
        if (cut == std::string::npos)
            m_strWorkDir.clear();
        else
            m_strWorkDir.assign(path, 0, cut);
        return 1;
    }
    m_strErrorDetail = path;
    ReportError(m_bCheckingDir == 1 ? IDS_MISSING_DIR : IDS_MISSING_FILE);
    return 0;
}

}  // namespace kavro
