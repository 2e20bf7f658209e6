// POSIX calls only.
//
// The library's current folder (current_folder.h).
#include "platform/posix/current_folder.h"
#include "platform/posix/syscall_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace kavro::platform::posix {

namespace {

struct FolderState {
    std::mutex lock;
    std::string strPath;  // absolute, without a final "/" (except the root itself)
};

// Never destroyed: a link may still run from another library's destructor at exit.
FolderState& Folder() {
    static FolderState* const folder = new FolderState;
    return *folder;
}

// Read without the lock on every path: most paths are absolute, and before the first link no
// path is changed at all.
std::atomic<bool> g_bSet{false};

bool IsRelative(std::string_view path) { return !path.empty() && path.front() != '/'; }

// `folder` + "/" + `path`, with one "/" between them.
std::string Joined(const std::string& folder, std::string_view path) {
    std::string joined;
    joined.reserve(folder.size() + 1 + path.size());
    joined.append(folder);
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined.append(path);
    return joined;
}

}  // namespace

std::string ProcessDirectory() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

int SetCurrentFolder(const std::string& path) {
    if (path.empty()) return ENOENT;
    std::string absolute = IsRelative(path) ? Joined(CurrentFolder(), path) : path;
    if (IsRelative(absolute)) return ENOENT;  // no current directory to take it from
    // chdir(2)'s checks: a directory, which this process may search.
    struct stat info {};
    if (syscalls::Table().stat(absolute.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (syscalls::Table().faccessat(AT_FDCWD, absolute.c_str(), X_OK, AT_EACCESS) != 0)
        return errno;
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    FolderState& folder = Folder();
    {
        std::lock_guard<std::mutex> guard(folder.lock);
        folder.strPath.swap(absolute);
    }
    g_bSet.store(true, std::memory_order_release);
    return 0;
}

std::string& InCurrentFolder(std::string& path) {
    if (!IsRelative(path) || !g_bSet.load(std::memory_order_acquire)) return path;
    FolderState& folder = Folder();
    std::lock_guard<std::mutex> guard(folder.lock);
    if (!folder.strPath.empty()) path = Joined(folder.strPath, path);
    return path;
}

std::string InCurrentFolder(std::string_view path) {
    std::string text(path);
    InCurrentFolder(text);
    return text;
}

bool HasCurrentFolder() { return g_bSet.load(std::memory_order_acquire); }

std::string CurrentFolder() {
    if (g_bSet.load(std::memory_order_acquire)) {
        FolderState& folder = Folder();
        std::lock_guard<std::mutex> guard(folder.lock);
        if (!folder.strPath.empty()) return folder.strPath;
    }
    return ProcessDirectory();
}

void ForgetCurrentFolder() {
    FolderState& folder = Folder();
    std::lock_guard<std::mutex> guard(folder.lock);
    folder.strPath.clear();
    g_bSet.store(false, std::memory_order_release);
}

}  // namespace kavro::platform::posix
