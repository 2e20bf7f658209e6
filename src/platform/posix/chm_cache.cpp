// POSIX calls only.
//
// The unpacked copies of compiled help files (see chm_cache.h).
#include "platform/posix/chm_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/environment.h"

namespace kavro::platform::posix::chm {

namespace {

// A temporary folder older than this was left by a caller that died while unpacking.
constexpr time_t kAbandonedSeconds = 3600;

class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    CFd(CFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CFd& operator=(CFd&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Root {
    CFd fd;
    std::string strPath;
};

uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;

std::string Hex16(uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
    return text;
}

std::string RandomHex() {
    uint64_t value = 0;
    if (::getentropy(&value, sizeof value) != 0) {
        static std::atomic<uint64_t> counter{0};
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t parts[4] = {static_cast<uint64_t>(::getpid()),
                                   static_cast<uint64_t>(now.tv_nsec),
                                   static_cast<uint64_t>(now.tv_sec), ++counter};
        value = Fnv1a(kFnvBasis, parts, sizeof parts);
    }
    return Hex16(value);
}

std::string AbsoluteEnv(const char* name) {
    const char* value = environment::Variable(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// $XDG_CACHE_HOME, else the home folder's ".cache"; empty when neither is known.
std::string CacheBase() {
    std::string base = AbsoluteEnv("XDG_CACHE_HOME");
    if (!base.empty()) return base;
    std::string home = AbsoluteEnv("HOME");
    if (home.empty()) {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.cache";
}

// Makes the folder and its missing parents (0700 where made) and opens it.
CFd MakeFolders(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    return CFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Makes (0700) and opens the folder `name` in `parent`, never through a symbolic link.
CFd MakeSubfolder(int parent, const char* name) {
    ::mkdirat(parent, name, 0700);
    return CFd(::openat(parent, name, kDirFlags));
}

std::optional<Root> OpenPrimaryRoot() {
    const std::string base = CacheBase();
    if (base.empty()) return std::nullopt;
    CFd baseFd = MakeFolders(base);
    if (!baseFd.Valid()) return std::nullopt;
    CFd kavro = MakeSubfolder(baseFd.Get(), "kavro");
    if (!kavro.Valid()) return std::nullopt;
    CFd folder = MakeSubfolder(kavro.Get(), "chm");
    if (!folder.Valid()) return std::nullopt;
    return Root{std::move(folder), base + "/kavro/chm"};
}

// The private folder under $TMPDIR: used only when it is a folder of this user's, mode 0700.
std::optional<Root> OpenFallbackRoot() {
    std::string tmp = AbsoluteEnv("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
    CFd tmpFd(::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tmpFd.Valid()) return std::nullopt;
    const std::string name = "kavro-chm-" + std::to_string(::geteuid());
    const bool made = ::mkdirat(tmpFd.Get(), name.c_str(), 0700) == 0;
    CFd folder(::openat(tmpFd.Get(), name.c_str(), kDirFlags));
    if (!folder.Valid()) return std::nullopt;
    // A umask may have taken bits from the folder just made; one found is taken as it is.
    if (made) ::fchmod(folder.Get(), 0700);
    struct stat info {};
    if (::fstat(folder.Get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700)
        return std::nullopt;
    return Root{std::move(folder), (tmp == "/" ? "" : tmp) + "/" + name};
}

// True when `name` in the root is a folder (no symbolic link) of this user's.
bool IsOurFolder(int root, const std::string& name) {
    CFd folder(::openat(root, name.c_str(), kDirFlags));
    struct stat info {};
    return folder.Valid() && ::fstat(folder.Get(), &info) == 0 && info.st_uid == ::geteuid();
}

// Removes `name` in `parent` with everything under it, following no symbolic link.
void RemoveTree(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), kDirFlags);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
    }
    for (const std::string& child : names) {
        struct stat info {};
        if (::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) RemoveTree(fd, child);
        else ::unlinkat(fd, child.c_str(), 0);
    }
    ::closedir(folder);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Removes the other copies of the same path, and its temporary folders left by a crash.
void RemoveOlderCopies(int root, const std::string& name) {
    const std::string pathKey = name.substr(0, name.find('-') + 1);
    const std::string tempPrefix = "." + pathKey;
    const int fd = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> doomed;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string child = entry->d_name;
        if (child == name) continue;
        if (child.compare(0, pathKey.size(), pathKey) == 0) {
            doomed.push_back(child);
        } else if (child.compare(0, tempPrefix.size(), tempPrefix) == 0) {
            struct stat info {};
            if (::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                now.tv_sec - info.st_mtim.tv_sec > kAbandonedSeconds)
                doomed.push_back(child);
        }
    }
    ::closedir(folder);
    for (const std::string& child : doomed) RemoveTree(root, child);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The "/"-separated parts of a checked name, less its leading "/".
std::vector<std::string> Parts(std::string_view name) {
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        parts.emplace_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

enum class WriteResult { kWritten, kSkipped, kFailed };

// Writes one entry under the temporary folder.
WriteResult WriteEntry(CChmArchive& archive, int top, const Entry& entry) {
    const std::vector<std::string> parts = Parts(entry.strPath);
    CFd current;
    int folder = top;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (::mkdirat(folder, parts[i].c_str(), 0700) != 0 && errno != EEXIST)
            return WriteResult::kFailed;
        CFd next(::openat(folder, parts[i].c_str(), kDirFlags));
        if (!next.Valid()) return WriteResult::kSkipped;  // a file of that name came first
        current = std::move(next);
        folder = current.Get();
    }
    const char* leaf = parts.back().c_str();
    CFd file(::openat(folder, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) return errno == EEXIST ? WriteResult::kSkipped : WriteResult::kFailed;
    bool writeFailed = false;
    const bool read = archive.Extract(entry, [&](const char* data, size_t size) {
        if (WriteAll(file.Get(), data, size)) return true;
        writeFailed = true;
        return false;
    });
    if (writeFailed) return WriteResult::kFailed;
    if (!read) {
        // A damaged entry is left out; the rest of the help file stays readable.
        ::unlinkat(folder, leaf, 0);
        return WriteResult::kSkipped;
    }
    return WriteResult::kWritten;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Unpacks into a new temporary folder of the root and publishes it as `name`.
UnpackedCopy UnpackInto(CChmArchive& archive, int fd, const struct stat& info, Root& root,
                        const std::string& name, const std::vector<Entry>& entries) {
    const std::string folderPath = root.strPath + "/" + name;
    const std::string temp = "." + name + ".tmp-" + RandomHex();
    if (::mkdirat(root.fd.Get(), temp.c_str(), 0700) != 0) return {"", CacheError::kNoCacheFolder};
    {
        CFd top(::openat(root.fd.Get(), temp.c_str(), kDirFlags));
        bool failed = !top.Valid();
        for (size_t i = 0; !failed && i < entries.size(); ++i)
            failed = WriteEntry(archive, top.Get(), entries[i]) == WriteResult::kFailed;
        if (failed) {
            RemoveTree(root.fd.Get(), temp);
            return {"", CacheError::kWriteFailed};
        }
    }
    struct stat after {};
    if (::fstat(fd, &after) != 0 || !SameFile(info, after)) {
        RemoveTree(root.fd.Get(), temp);
        return {"", CacheError::kChanged};
    }
    int published = ::renameat2(root.fd.Get(), temp.c_str(), root.fd.Get(), name.c_str(),
                                RENAME_NOREPLACE);
    if (published != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a plain rename fails too when the name is taken by
        // a folder that holds anything, which a published copy of a help file does.
        published = ::renameat(root.fd.Get(), temp.c_str(), root.fd.Get(), name.c_str());
    }
    if (published != 0) {
        const int error = errno;
        RemoveTree(root.fd.Get(), temp);
        if ((error == EEXIST || error == ENOTEMPTY) && IsOurFolder(root.fd.Get(), name))
            return {folderPath, CacheError::kNone};  // another caller was first: use its copy
        return {"", CacheError::kWriteFailed};
    }
    RemoveOlderCopies(root.fd.Get(), name);
    return {folderPath, CacheError::kNone};
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
    if (name.size() < 2 || name.front() != '/') return false;
    const std::string_view rest = name.substr(1);
    if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::string> PrepareCacheFolders() {
    std::vector<std::string> folders;
    if (std::optional<Root> primary = OpenPrimaryRoot()) folders.push_back(primary->strPath);
    if (std::optional<Root> fallback = OpenFallbackRoot()) folders.push_back(fallback->strPath);
    return folders;
}

void DiscardCopy(const std::string& folder) {
    const size_t cut = folder.rfind('/');
    if (cut == std::string::npos || cut == 0) return;
    const std::string name = folder.substr(cut + 1);
    // Only a copy's own name: "<16 hex digits>-<16 hex digits>".
    if (!IsCopyName(name)) return;
    CFd root(::open(folder.substr(0, cut).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Valid()) RemoveTree(root.Get(), name);
}

bool HoldsFile(const std::string& folder, std::string_view relative) {
    CFd current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.Valid() || !IsSafeEntryName("/" + std::string(relative))) return false;
    const std::vector<std::string> parts = Parts("/" + std::string(relative));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        CFd next(::openat(current.Get(), parts[i].c_str(), kDirFlags));
        if (!next.Valid()) return false;
        current = std::move(next);
    }
    struct stat info {};
    return ::fstatat(current.Get(), parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

UnpackedCopy UnpackOnce(CChmArchive& archive, int fd, const std::string& path,
                        const std::string& name, const Limits& limits) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {"", CacheError::kUnreadable};
    // The name the caller made from the same descriptor: another one means the file changed
    // since, and its copy would be published under a name that is not its own.
    if (CopyName(path, info) != name) return {"", CacheError::kChanged};

    std::optional<Root> primary = OpenPrimaryRoot();
    if (primary && IsOurFolder(primary->fd.Get(), name))
        return {primary->strPath + "/" + name, CacheError::kNone};

    // What would be unpacked, measured before anything is written.
    std::vector<Entry> entries;
    uint64_t bytes = 0;
    bool tooLarge = false;
    const bool walked = archive.ForEachTopicEntry([&](const Entry& entry) {
        if (!IsSafeEntryName(entry.strPath)) return true;
        bytes += entry.nLength;
        if (bytes > limits.nMaxBytes || entries.size() + 1 > limits.nMaxEntries) {
            tooLarge = true;
            return false;
        }
        entries.push_back(entry);
        return true;
    });
    if (tooLarge) return {"", CacheError::kTooLarge};
    if (!walked) return {"", CacheError::kUnreadable};

    if (primary) {
        UnpackedCopy copy = UnpackInto(archive, fd, info, *primary, name, entries);
        if (copy.error != CacheError::kNoCacheFolder) return copy;
    }
    std::optional<Root> fallback = OpenFallbackRoot();
    if (!fallback) return {"", CacheError::kNoCacheFolder};
    if (IsOurFolder(fallback->fd.Get(), name))
        return {fallback->strPath + "/" + name, CacheError::kNone};
    return UnpackInto(archive, fd, info, *fallback, name, entries);
}

}  // namespace kavro::platform::posix::chm
