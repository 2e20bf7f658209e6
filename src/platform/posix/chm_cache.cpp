// POSIX calls only.
//
// The unpacked copies of compiled help files (see chm_cache.h).
#include "platform/posix/chm_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/posix/environment.h"
#include "platform/posix/fd.h"
#include "platform/posix/syscall_table.h"

namespace kavro::platform::posix::chm {

namespace {

// A temporary file of a sidecar older than this was left by a writer that died.
constexpr time_t kAbandonedSeconds = 60;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Root {
    CFd fd;
    std::string strPath;
};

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
        syscalls::Table().mkdir(path.substr(0, at).c_str(), 0700);
    syscalls::Table().mkdir(path.c_str(), 0700);
    return CFd(syscalls::Table().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
}

// Makes (0700) and opens the folder `name` in `parent`, never through a symbolic link.
CFd MakeSubfolder(int parent, const char* name) {
    syscalls::Table().mkdirat(parent, name, 0700);
    return CFd(syscalls::Table().openat(parent, name, kDirFlags, 0));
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

// A folder of this user's, mode 0700, reached without a symbolic link.
bool IsPrivateFolder(int fd) {
    struct stat info {};
    return syscalls::Table().fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

// The private folder under $TMPDIR: "kavro-chm-<uid>" when that is a folder of this user's,
// mode 0700. When someone else holds that name (another user made it first, or it is open to
// others, or a symbolic link), a folder of ours that mkdtemp made beside it
// ("kavro-chm-<uid>-XXXXXX") serves instead: the one found first, else a new one.
std::optional<Root> OpenFallbackRoot() {
    std::string tmp = AbsoluteEnv("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
    const std::string base = tmp == "/" ? "" : tmp;
    CFd tmpFd(syscalls::Table().open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!tmpFd.Valid()) return std::nullopt;
    const std::string name = "kavro-chm-" + std::to_string(::geteuid());
    const bool made = syscalls::Table().mkdirat(tmpFd.Get(), name.c_str(), 0700) == 0;
    CFd folder(syscalls::Table().openat(tmpFd.Get(), name.c_str(), kDirFlags, 0));
    // A umask may have taken bits from the folder just made; one found is taken as it is.
    if (folder.Valid() && made) syscalls::Table().fchmod(folder.Get(), 0700);
    if (folder.Valid() && IsPrivateFolder(folder.Get()))
        return Root{std::move(folder), base + "/" + name};

    const std::string prefix = name + "-";
    if (DIR* listing = syscalls::Table().fdopendir(syscalls::Table().dup(tmpFd.Get()))) {
        std::optional<Root> found;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string child = entry->d_name;
            if (child.size() != prefix.size() + 6 || child.compare(0, prefix.size(), prefix) != 0)
                continue;
            CFd candidate(syscalls::Table().openat(tmpFd.Get(), child.c_str(), kDirFlags, 0));
            if (candidate.Valid() && IsPrivateFolder(candidate.Get())) {
                found = Root{std::move(candidate), base + "/" + child};
                break;
            }
        }
        ::closedir(listing);
        if (found) return found;
    }
    std::string pattern = base + "/" + prefix + "XXXXXX";
    if (syscalls::Table().mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    CFd own(syscalls::Table().open(pattern.c_str(), kDirFlags, 0));
    if (!own.Valid() || !IsPrivateFolder(own.Get())) return std::nullopt;
    return Root{std::move(own), pattern};
}

// True when `name` in the root is a folder (no symbolic link) of this user's.
bool IsOurFolder(int root, const std::string& name) {
    CFd folder(syscalls::Table().openat(root, name.c_str(), kDirFlags, 0));
    struct stat info {};
    return folder.Valid() && syscalls::Table().fstat(folder.Get(), &info) == 0 &&
           info.st_uid == ::geteuid();
}

// Removes `name` in `parent` with everything under it, following no symbolic link.
void RemoveTree(int parent, const std::string& name) {
    const int fd = syscalls::Table().openat(parent, name.c_str(), kDirFlags, 0);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) syscalls::Table().unlinkat(parent, name.c_str(), 0);
        return;
    }
    DIR* folder = syscalls::Table().fdopendir(fd);
    if (folder == nullptr) {
        syscalls::Table().close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
    }
    for (const std::string& child : names) {
        struct stat info {};
        if (syscalls::Table().fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) RemoveTree(fd, child);
        else syscalls::Table().unlinkat(fd, child.c_str(), 0);
    }
    ::closedir(folder);
    syscalls::Table().unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> Names(int folderFd) {
    std::vector<std::string> names;
    const int fd = syscalls::Table().openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return names;
    DIR* folder = syscalls::Table().fdopendir(fd);
    if (folder == nullptr) {
        syscalls::Table().close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
    }
    ::closedir(folder);
    return names;
}

// The bytes of the regular files under a folder.
uint64_t TreeBytes(int parent, const std::string& name, int depth = 0) {
    CFd fd(syscalls::Table().openat(parent, name.c_str(), kDirFlags, 0));
    if (!fd.Valid() || depth > 256) return 0;
    uint64_t total = 0;
    for (const std::string& child : Names(fd.Get())) {
        struct stat info {};
        if (syscalls::Table().fstatat(fd.Get(), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) total += TreeBytes(fd.Get(), child, depth + 1);
        else if (S_ISREG(info.st_mode)) total += static_cast<uint64_t>(info.st_size);
    }
    return total;
}

// True when the temporary tree `name` is no longer written: its writer held a lock on it
// (flock) from the moment it made it, and the kernel dropped the lock when the writer ended.
bool IsAbandoned(int root, const std::string& name) {
    CFd fd(syscalls::Table().openat(root, name.c_str(), kDirFlags, 0));
    if (!fd.Valid()) return false;
    return syscalls::Table().flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

std::string SourceName(const std::string& name) { return name + ".source"; }

// True when the copy `name` is not whole and its writer is alive: it holds the lock (flock)
// on the copy's folder until the copy is whole, and the kernel drops it when the writer ends.
bool IsBeingWritten(int root, const std::string& name) {
    CFd fd(syscalls::Table().openat(root, name.c_str(), kDirFlags, 0));
    if (!fd.Valid()) return false;
    const std::string mark(kWholeMark);
    struct stat info {};
    if (syscalls::Table().fstatat(fd.Get(), mark.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
    return syscalls::Table().flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The path of the file a copy was made from, as its sidecar "<name>.source" records it.
std::optional<std::string> SourceOf(int root, const std::string& name) {
    CFd fd(syscalls::Table().openat(root, SourceName(name).c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!fd.Valid()) return std::nullopt;
    char buffer[4097];
    size_t n = 0;
    if (!ReadAll(fd.Get(), buffer, sizeof buffer - 1, &n) || n == 0 || buffer[0] != '/')
        return std::nullopt;
    return std::string(buffer, n);
}

// Writes the sidecar of a copy: under a temporary name first, so that a reader never sees half
// of it. Its modification time is the copy's last use.
void WriteSource(int root, const std::string& name, const std::string& path) {
    const std::string temp = "." + name + ".tmp-" + RandomHex() + ".source";
    CFd fd(syscalls::Table().openat(root, temp.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) return;
    const bool written = WriteAll(fd.Get(), path.data(), path.size());
    if (!written ||
        syscalls::Table().renameat(root, temp.c_str(), root, SourceName(name).c_str()) != 0)
        syscalls::Table().unlinkat(root, temp.c_str(), 0);
}

// Marks a copy as used now (its sidecar's time), making the sidecar when it has none.
void Touch(int root, const std::string& name, const std::string& path) {
    if (syscalls::Table().utimensat(root, SourceName(name).c_str(), nullptr, AT_SYMLINK_NOFOLLOW) !=
        0)
        WriteSource(root, name, path);
}

// Sweeps a cache folder, keeping the copy `keep` (empty: none):
//   - temporary trees whose writer has ended (IsAbandoned), and sidecar files left half-made;
//   - copies of files that no longer exist, or that have changed since (their name is no
//     longer the file's CopyName), and other copies of `keepPath` (the file of `keep`);
//   - sidecars without their copy;
//   - then, least recently used first, copies until the rest fit in `budget` bytes.
void Sweep(int root, const std::string& keep, const std::string& keepPath, uint64_t budget) {
    struct Copy {
        std::string strName;
        uint64_t nBytes;
        int64_t nUsed;
    };
    std::vector<Copy> copies;
    uint64_t kept = 0;
    std::vector<std::string> names = Names(root);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::string keepPathKey = keep.substr(0, keep.find('-') + 1);
    for (const std::string& child : names) {
        struct stat info {};
        if (syscalls::Table().fstatat(root, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (child.front() == '.' && child.find(".tmp-") != std::string::npos) {
            if (S_ISDIR(info.st_mode)) {
                if (IsAbandoned(root, child)) RemoveTree(root, child);
            } else if (now.tv_sec - info.st_mtim.tv_sec > kAbandonedSeconds) {
                syscalls::Table().unlinkat(root, child.c_str(), 0);
            }
            continue;
        }
        const size_t dot = child.find('.');
        if (dot != std::string::npos && child.substr(dot) == ".source" &&
            IsCopyName(child.substr(0, dot))) {
            struct stat copy {};
            if (syscalls::Table().fstatat(root, child.substr(0, dot).c_str(), &copy,
                                          AT_SYMLINK_NOFOLLOW) != 0)
                syscalls::Table().unlinkat(root, child.c_str(), 0);
            continue;
        }
        if (!IsCopyName(child) || !S_ISDIR(info.st_mode) || child == keep) continue;
        if (IsBeingWritten(root, child)) {
            // Never swept while its writer lives; its bytes count all the same.
            kept += TreeBytes(root, child);
            continue;
        }
        bool stale = !keepPathKey.empty() && child.compare(0, keepPathKey.size(), keepPathKey) == 0;
        const std::optional<std::string> source = SourceOf(root, child);
        if (!stale && source) {
            struct stat file {};
            stale = syscalls::Table().stat(source->c_str(), &file) != 0
                        ? errno == ENOENT || errno == ENOTDIR
                        : CopyName(*source, file) != child;
        }
        if (stale) {
            RemoveTree(root, child);
            syscalls::Table().unlinkat(root, SourceName(child).c_str(), 0);
            continue;
        }
        struct stat used {};
        const timespec& at = syscalls::Table().fstatat(root, SourceName(child).c_str(), &used,
                                                       AT_SYMLINK_NOFOLLOW) == 0
                                 ? used.st_mtim
                                 : info.st_mtim;
        const int64_t time = static_cast<int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
        copies.push_back({child, TreeBytes(root, child), time});
    }
    (void)keepPath;
    uint64_t total = kept + (keep.empty() ? 0 : TreeBytes(root, keep));
    for (const Copy& copy : copies) total += copy.nBytes;
    std::sort(copies.begin(), copies.end(),
              [](const Copy& a, const Copy& b) { return a.nUsed < b.nUsed; });
    for (const Copy& copy : copies) {
        if (total <= budget) break;
        RemoveTree(root, copy.strName);
        syscalls::Table().unlinkat(root, SourceName(copy.strName).c_str(), 0);
        total -= copy.nBytes;
    }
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

// True for the name of a file written under a temporary name (".<leaf>.tmp-<16 hex digits>",
// as this file and the viewer write them).
bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view kTmp = ".tmp-";
    if (name.size() < 2 + kTmp.size() + 16 || name.front() != '.') return false;
    const std::string_view tail = name.substr(name.size() - 16 - kTmp.size());
    if (tail.substr(0, kTmp.size()) != kTmp) return false;
    return tail.substr(kTmp.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Renames `temp` to `leaf` in the folder unless `leaf` is there (the first writer's file stays):
// 0, or -1 with errno (EEXIST when it is there).
int PublishFile(int folder, const char* temp, const char* leaf) {
    if (syscalls::Table().renameat2(folder, temp, folder, leaf, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a plain rename, which replaces a file of the same bytes
    // (every writer of a copy writes an entry's own bytes) as a whole.
    return syscalls::Table().renameat(folder, temp, folder, leaf);
}

// Writes one entry into the copy (or temporary tree) `top` unless it is there already: under a
// temporary name beside its place, then renamed into it, so that no file is ever seen half
// written under its own name, and of two writers of one file the first rename wins.
WriteResult WriteEntry(CChmArchive& archive, int top, const Entry& entry) {
    const std::vector<std::string> parts = Parts(entry.strPath);
    CFd current;
    int folder = top;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // The folder is made when it is not there yet (a copy being finished has most).
        CFd next(syscalls::Table().openat(folder, parts[i].c_str(), kDirFlags, 0));
        if (!next.Valid() && errno == ENOENT) {
            if (syscalls::Table().mkdirat(folder, parts[i].c_str(), 0700) != 0 && errno != EEXIST)
                return WriteResult::kFailed;
            next.Reset(syscalls::Table().openat(folder, parts[i].c_str(), kDirFlags, 0));
        }
        // A file (or a link) of that name came first: the entry is left out. Any other failure
        // (no descriptor left, no memory) is the unpack's, which must not publish a copy
        // without the entry.
        if (!next.Valid()) {
            return errno == ENOTDIR || errno == ELOOP ? WriteResult::kSkipped
                                                      : WriteResult::kFailed;
        }
        current = std::move(next);
        folder = current.Get();
    }
    const char* leaf = parts.back().c_str();
    struct stat there {};
    if (syscalls::Table().fstatat(folder, leaf, &there, AT_SYMLINK_NOFOLLOW) == 0) return WriteResult::kSkipped;
    // Twice at most: a writer that finishes the copy may take a temporary file whose writer it
    // cannot tell from a dead one (the rename then fails with ENOENT).
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string temp = "." + parts.back() + ".tmp-" + RandomHex();
        CFd file(syscalls::Table().openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600));
        if (!file.Valid()) {
            if (errno == EEXIST) continue;
            return WriteResult::kFailed;
        }
        bool writeFailed = false;
        const bool read = archive.Extract(entry, [&](const char* data, size_t size) {
            if (WriteAll(file.Get(), data, size)) return true;
            writeFailed = true;
            return false;
        });
        if (writeFailed || !read) {
            syscalls::Table().unlinkat(folder, temp.c_str(), 0);
            // A damaged entry is left out; the rest of the help file stays readable.
            return writeFailed ? WriteResult::kFailed : WriteResult::kSkipped;
        }
        if (PublishFile(folder, temp.c_str(), leaf) == 0) return WriteResult::kWritten;
        const int error = errno;
        syscalls::Table().unlinkat(folder, temp.c_str(), 0);
        if (error == EEXIST || error == ENOTEMPTY) return WriteResult::kSkipped;  // another's
        if (error != ENOENT) return WriteResult::kFailed;
    }
    return WriteResult::kFailed;
}

// Removes the temporary files under a copy's folder that a writer which ended left (any entry
// of the archive of that very name stays).
void RemoveTemporaries(int folder, const std::string& prefix, const std::set<std::string>& entries,
                       int depth = 0) {
    if (depth > 256) return;
    for (const std::string& child : Names(folder)) {
        struct stat info {};
        if (syscalls::Table().fstatat(folder, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = prefix + "/" + child;
        if (S_ISDIR(info.st_mode)) {
            CFd sub(syscalls::Table().openat(folder, child.c_str(), kDirFlags, 0));
            if (sub.Valid()) RemoveTemporaries(sub.Get(), path, entries, depth + 1);
        } else if (IsTemporaryName(child) && entries.count(path) == 0) {
            syscalls::Table().unlinkat(folder, child.c_str(), 0);
        }
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// True when every one of `entries` is a file in the copy `top`.
bool HoldsAll(int top, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        const std::vector<std::string> parts = Parts(entry.strPath);
        CFd current;
        int folder = top;
        bool found = true;
        for (size_t i = 0; found && i + 1 < parts.size(); ++i) {
            CFd next(syscalls::Table().openat(folder, parts[i].c_str(), kDirFlags, 0));
            found = next.Valid();
            current = std::move(next);
            folder = current.Get();
        }
        struct stat info {};
        if (!found || syscalls::Table().fstatat(folder, parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            return false;
    }
    return true;
}

bool WriteAllOf(CChmArchive& archive, int top, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries)
        if (WriteEntry(archive, top, entry) == WriteResult::kFailed) return false;
    return true;
}

// How long a caller that finds a copy's writer alive waits for the files it needs before it
// writes them itself.
constexpr long long kBesideWaitMs = 300;

}  // namespace

// What the writer of a copy keeps to finish it (chm_cache.h).
struct CCopyWriter::State {
    CChmArchive* pArchive = nullptr;
    int nFileFd = -1;
    struct stat info {};
    std::string strPath;
    std::string strName;
    Root root;
    CFd copy;  // the copy's folder, locked (flock) while this writer lives
    std::vector<Entry> entries;
};

CCopyWriter::CCopyWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}
CCopyWriter::~CCopyWriter() = default;

std::string CCopyWriter::Folder() const { return m_state->root.strPath + "/" + m_state->strName; }

bool CCopyWriter::WriteRest() {
    State& state = *m_state;
    if (!WriteAllOf(*state.pArchive, state.copy.Get(), state.entries)) return false;
    std::set<std::string> names;
    for (const Entry& entry : state.entries) names.insert(entry.strPath);
    RemoveTemporaries(state.copy.Get(), "", names);
    struct stat after {};
    if (syscalls::Table().fstat(state.nFileFd, &after) != 0 || !SameFile(state.info, after)) {
        // The file changed while it was read: what the copy holds may be of either version.
        RemoveTree(state.root.fd.Get(), state.strName);
        syscalls::Table().unlinkat(state.root.fd.Get(), SourceName(state.strName).c_str(), 0);
        return false;
    }
    return true;
}

void CCopyWriter::Finish(uint64_t budget, bool whole) {
    State& state = *m_state;
    if (whole) MarkWholeCopy(Folder());
    Sweep(state.root.fd.Get(), state.strName, state.strPath, budget);
    state.copy = CFd();  // the lock goes with the descriptor
}

namespace {

struct Unpack {
    CChmArchive& archive;
    int fd;
    const std::string& path;
    const std::string& name;
    const struct stat& info;
    const std::vector<Entry>& entries;
    const std::vector<Entry>& first;
    const std::function<void(const std::string&)>& prepare;
};

std::unique_ptr<CCopyWriter::State> WriterState(const Unpack& unpack, const Root& root, CFd copy) {
    auto state = std::make_unique<CCopyWriter::State>();
    state->pArchive = &unpack.archive;
    state->nFileFd = unpack.fd;
    state->info = unpack.info;
    state->strPath = unpack.path;
    state->strName = unpack.name;
    state->root.fd = CFd(syscalls::Table().dupAbove(root.fd.Get(), 0));
    state->root.strPath = root.strPath;
    state->copy = std::move(copy);
    state->entries = unpack.entries;
    return state;
}

// The copy `name` of the root as it is: whole, or being written by a live writer (the files the
// caller needs first are waited for a moment, then written beside it), or left by a writer
// that ended (taken over: this caller becomes its writer). An empty folder when it is gone.
ShownCopy UseCopy(const Unpack& unpack, Root& root) {
    const std::string folder = root.strPath + "/" + unpack.name;
    CFd copy(syscalls::Table().openat(root.fd.Get(), unpack.name.c_str(), kDirFlags, 0));
    if (!copy.Valid()) return {};
    Touch(root.fd.Get(), unpack.name, unpack.path);
    const bool whole = IsWholeCopy(folder);
    if (whole && HoldsAll(copy.Get(), unpack.first)) return {folder, CacheError::kNone, nullptr};
    if (syscalls::Table().flock(copy.Get(), LOCK_EX | LOCK_NB) == 0) {
        // No writer lives: this caller finishes the copy (a whole one that lost some of its
        // files, to a cleaner of old files, is made whole again).
        if (whole) {
            const std::string mark(kWholeMark);
            syscalls::Table().unlinkat(copy.Get(), mark.c_str(), 0);
        }
        if (!WriteAllOf(unpack.archive, copy.Get(), unpack.first))
            return {"", CacheError::kWriteFailed, nullptr};
        if (unpack.prepare) unpack.prepare(folder);
        return {folder, CacheError::kNone,
                std::make_unique<CCopyWriter>(WriterState(unpack, root, std::move(copy)))};
    }
    // Its writer is alive: what this caller needs is there, or soon, or written beside it.
    const long long until = MonotonicMs() + kBesideWaitMs;
    while (!HoldsAll(copy.Get(), unpack.first) && MonotonicMs() < until) {
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    if (!WriteAllOf(unpack.archive, copy.Get(), unpack.first))
        return {"", CacheError::kWriteFailed, nullptr};
    return {folder, CacheError::kNone, nullptr};
}

// Makes the copy `name` in the root: a temporary tree, locked (flock) from the start, with the
// files needed first, published by a rename; this caller is its writer. When another caller
// published it first, that copy is used.
ShownCopy MakeCopy(const Unpack& unpack, Root& root) {
    const std::string temp = "." + unpack.name + ".tmp-" + RandomHex();
    if (syscalls::Table().mkdirat(root.fd.Get(), temp.c_str(), 0700) != 0)
        return {"", CacheError::kNoCacheFolder, nullptr};
    CFd top(syscalls::Table().openat(root.fd.Get(), temp.c_str(), kDirFlags, 0));
    if (!top.Valid() || syscalls::Table().flock(top.Get(), LOCK_EX | LOCK_NB) != 0 ||
        !WriteAllOf(unpack.archive, top.Get(), unpack.first)) {
        RemoveTree(root.fd.Get(), temp);
        return {"", CacheError::kWriteFailed, nullptr};
    }
    if (unpack.prepare) unpack.prepare(root.strPath + "/" + temp);
    struct stat after {};
    if (syscalls::Table().fstat(unpack.fd, &after) != 0 || !SameFile(unpack.info, after)) {
        RemoveTree(root.fd.Get(), temp);
        return {"", CacheError::kChanged, nullptr};
    }
    int published = syscalls::Table().renameat2(root.fd.Get(), temp.c_str(), root.fd.Get(), unpack.name.c_str(),
                                RENAME_NOREPLACE);
    if (published != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a plain rename fails too when the name is taken by
        // a folder that holds anything, which a published copy of a help file does.
        published = syscalls::Table().renameat(root.fd.Get(), temp.c_str(), root.fd.Get(), unpack.name.c_str());
    }
    if (published != 0) {
        const int error = errno;
        RemoveTree(root.fd.Get(), temp);
        if ((error == EEXIST || error == ENOTEMPTY) && IsOurFolder(root.fd.Get(), unpack.name)) {
            ShownCopy other = UseCopy(unpack, root);  // another caller was first: its copy
            if (!other.strFolder.empty() || other.error != CacheError::kNone) return other;
        }
        return {"", CacheError::kWriteFailed, nullptr};
    }
    WriteSource(root.fd.Get(), unpack.name, unpack.path);
    return {root.strPath + "/" + unpack.name, CacheError::kNone,
            std::make_unique<CCopyWriter>(WriterState(unpack, root, std::move(top)))};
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
    CFd root(syscalls::Table().open(folder.substr(0, cut).c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (root.Valid()) RemoveTree(root.Get(), name);
}

bool HoldsFile(const std::string& folder, std::string_view relative) {
    CFd current(syscalls::Table().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!current.Valid() || !IsSafeEntryName("/" + std::string(relative))) return false;
    const std::vector<std::string> parts = Parts("/" + std::string(relative));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        CFd next(syscalls::Table().openat(current.Get(), parts[i].c_str(), kDirFlags, 0));
        if (!next.Valid()) return false;
        current = std::move(next);
    }
    struct stat info {};
    return syscalls::Table().fstatat(current.Get(), parts.back().c_str(), &info,
                                     AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

bool IsWholeCopy(const std::string& folder) { return HoldsFile(folder, kWholeMark); }

bool MarkWholeCopy(const std::string& folder) {
    if (IsWholeCopy(folder)) return true;
    const std::string mark(kWholeMark);
    const size_t cut = mark.rfind('/');
    CFd copy(syscalls::Table().open(folder.c_str(), kDirFlags, 0));
    if (!copy.Valid()) return false;
    CFd viewer(MakeSubfolder(copy.Get(), mark.substr(0, cut).c_str()));
    if (!viewer.Valid()) return false;
    const std::string leaf = mark.substr(cut + 1);
    const std::string temp = "." + leaf + ".tmp-" + RandomHex();
    CFd fd(syscalls::Table().openat(viewer.Get(), temp.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) return false;
    if (!WriteAll(fd.Get(), "whole\n", 6) ||
        syscalls::Table().renameat(viewer.Get(), temp.c_str(), viewer.Get(), leaf.c_str()) != 0) {
        syscalls::Table().unlinkat(viewer.Get(), temp.c_str(), 0);
        return false;
    }
    return true;
}

Fit MeasureEntries(const std::vector<Entry>& entries, const Limits& limits) {
    uint64_t bytes = 0;
    std::set<std::string> folders;
    for (const Entry& entry : entries) {
        // Each total is checked before it grows, so no sum can wrap.
        if (entry.nLength > limits.nMaxBytes - bytes) return Fit::kTooManyBytes;
        bytes += entry.nLength;
        for (size_t at = entry.strPath.find('/', 1); at != std::string::npos;
             at = entry.strPath.find('/', at + 1)) {
            folders.insert(entry.strPath.substr(0, at));
            if (folders.size() > limits.nMaxEntries) return Fit::kTooManyEntries;
        }
    }
    const uint64_t files = entries.size();
    if (files > limits.nMaxEntries || folders.size() > limits.nMaxEntries - files)
        return Fit::kTooManyEntries;
    return Fit::kFits;
}

namespace {

// ShowCopy, or with `allFirst` the whole copy written before it is published.
ShownCopy ShowOrUnpack(CChmArchive& archive, int fd, const std::string& path,
                       const std::string& name, const std::vector<std::string>& first,
                       const std::function<void(const std::string&)>& prepare,
                       const Limits& limits, bool allFirst) {
    struct stat info {};
    if (syscalls::Table().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {"", CacheError::kUnreadable, nullptr};
    // The name the caller made from the same descriptor: another one means the file changed
    // since, and its copy would be published under a name that is not its own.
    if (CopyName(path, info) != name) return {"", CacheError::kChanged, nullptr};

    // What would be unpacked, measured before anything is written: the safe names, at most
    // one more than the limit allows (which is then refused).
    std::vector<Entry> entries;
    bool tooMany = false;
    const bool walked = archive.ForEachTopicEntry([&](const Entry& entry) {
        if (!IsSafeEntryName(entry.strPath)) return true;
        if (entries.size() >= limits.nMaxEntries) {
            tooMany = true;
            return false;
        }
        entries.push_back(entry);
        return true;
    });
    if (tooMany) return {"", CacheError::kTooLarge, nullptr};
    if (!walked) return {"", CacheError::kUnreadable, nullptr};
    if (MeasureEntries(entries, limits) != Fit::kFits) return {"", CacheError::kTooLarge, nullptr};
    std::vector<Entry> firstEntries;
    if (allFirst) firstEntries = entries;
    for (const std::string& wanted : first) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&wanted](const Entry& e) { return e.strPath == wanted; });
        if (found != entries.end()) firstEntries.push_back(*found);
    }
    const Unpack unpack{archive, fd, path, name, info, entries, firstEntries, prepare};

    std::optional<Root> roots[2] = {OpenPrimaryRoot(), OpenFallbackRoot()};
    // A copy there already (whole or not) first; any failure to write into one (no room on its
    // disk included) goes on to the other folder.
    bool failed[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        if (!roots[i] || !IsOurFolder(roots[i]->fd.Get(), name)) continue;
        ShownCopy copy = UseCopy(unpack, *roots[i]);
        if (!copy.strFolder.empty()) return copy;
        failed[i] = copy.error != CacheError::kNone;
    }
    CacheError error = CacheError::kNoCacheFolder;
    for (int i = 0; i < 2; ++i) {
        if (!roots[i] || failed[i]) continue;
        ShownCopy copy = MakeCopy(unpack, *roots[i]);
        if (copy.error != CacheError::kNoCacheFolder && copy.error != CacheError::kWriteFailed)
            return copy;
        error = copy.error;
    }
    return {"", roots[1] ? error : CacheError::kNoCacheFolder, nullptr};
}

}  // namespace

ShownCopy ShowCopy(CChmArchive& archive, int fd, const std::string& path, const std::string& name,
                   const std::vector<std::string>& first,
                   const std::function<void(const std::string&)>& prepare, const Limits& limits) {
    return ShowOrUnpack(archive, fd, path, name, first, prepare, limits, false);
}

UnpackedCopy UnpackOnce(CChmArchive& archive, int fd, const std::string& path,
                        const std::string& name, const Limits& limits, uint64_t budget) {
    // Every entry is written before the copy is published (or, for a copy found half done,
    // before this returns): its writer only sweeps.
    ShownCopy copy = ShowOrUnpack(archive, fd, path, name, {}, nullptr, limits, true);
    if (copy.writer) copy.writer->Finish(budget, false);
    return {copy.strFolder, copy.error};
}

void SweepCaches() {
    if (std::optional<Root> primary = OpenPrimaryRoot())
        Sweep(primary->fd.Get(), "", "", UINT64_MAX);
    if (std::optional<Root> fallback = OpenFallbackRoot())
        Sweep(fallback->fd.Get(), "", "", UINT64_MAX);
}

}  // namespace kavro::platform::posix::chm
