// The fake's files and folders: the script of what exists, FindFile and the current directory.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

// ---- script ------------------------------------------------------------------------------

void CFakePlatform::AddFile(const std::string& path) {
    m_impl->files.insert(path);
    m_impl->AddParents(path);
}
void CFakePlatform::AddDirectory(const std::string& path) {
    std::string dir = path;
    // "C:\Help\" is stored as "C:\Help", so both spellings script the same folder. The size check
    // keeps a lone backslash from becoming an empty path.
    if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    m_impl->dirs.insert(dir);
    m_impl->AddParents(dir);
}
// The path must be spelled as it was stored, without a trailing backslash for a folder. Its
// profile entries go too, but its parents and whatever lies below it stay.
void CFakePlatform::RemovePath(const std::string& path) {
    m_impl->files.erase(path);
    m_impl->dirs.erase(path);
    m_impl->profiles.erase(path);
}

// ---- IPlatform ------------------------------------------------------------------------------

bool CFakePlatform::FindFile(const char* name) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("FindFile", [&] { return RenderText(name); });
    if (failed || name == nullptr) return false;
    return m_impl->Exists(m_impl->Resolve(name));
}

BOOL CFakePlatform::SetCurrentDirectoryA(const char* path) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("SetCurrentDirectoryA", [&] { return RenderText(path); });
    // A refused path leaves the current directory as it was.
    if (failed || path == nullptr || !m_impl->IsDirectory(m_impl->Resolve(path))) {
        m_impl->lastError = kERROR_PATH_NOT_FOUND;
        return 0;
    }
    m_currentDirectory = m_impl->Resolve(path);
    return 1;
}

// Shares the current directory with SetCurrentDirectoryA but answers the C runtime's way, 0 for
// success and -1 for failure, and leaves the last error alone.
int CFakePlatform::_chdir(const char* path) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("_chdir", [&] { return RenderText(path); });
    if (failed || path == nullptr || !m_impl->IsDirectory(m_impl->Resolve(path))) return -1;
    m_currentDirectory = m_impl->Resolve(path);
    return 0;
}

}  // namespace kavro::testing
