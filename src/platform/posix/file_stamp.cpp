// POSIX calls only.
//
// The freshness rule, the per-call look-ups and the non-blocking open of file_stamp.h.
#include "platform/posix/file_stamp.h"
#include "platform/posix/thread_kept.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace kavro::platform::posix {

namespace {

int64_t Nanos(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The look-ups of the current call on this thread. A call makes a handful (registry file,
// device file, databases, help folder, target); past kMaxRemembered the rest are made anew.
constexpr size_t kMaxRemembered = 32;

struct Remembered {
    std::string strPath;
    int nResult = 0;
    int nError = 0;
    struct stat info {};
};

// The first nUsed entries of `looked` are the current call's; the rest keep their strings'
// room for the next call, so remembering a look-up seldom allocates.
// The kept parses a call took; a call reads a handful of files.
constexpr size_t kMaxTaken = 8;

struct Taken {
    std::string strPath;
    std::shared_ptr<void> pVersion;
};

struct CallScope {
    int nDepth = 0;
    uint64_t nId = 0;
    size_t nUsed = 0;
    std::vector<Remembered> looked;
    size_t nTaken = 0;
    Taken taken[kMaxTaken];

    void Forget() {
        nUsed = 0;
        for (size_t i = 0; i < nTaken; ++i) taken[i].pVersion.reset();
        nTaken = 0;
    }

    Remembered* Find(const std::string& path) {
        for (size_t i = 0; i < nUsed; ++i)
            if (looked[i].strPath == path) return &looked[i];
        return nullptr;
    }

    bool Reusable(const std::string& path) const {
        return nDepth > 0 && !path.empty() && path.front() == '/';
    }

    void Remember(const std::string& path, int result, int error, const struct stat& info) {
        Remembered* entry = Find(path);
        if (entry == nullptr) {
            if (nUsed >= kMaxRemembered) return;
            if (nUsed == looked.size()) looked.emplace_back();
            entry = &looked[nUsed];
            entry->strPath.assign(path);
            ++nUsed;
        }
        entry->nResult = result;
        entry->nError = error;
        entry->info = info;
    }
};

// One access of the thread's scope per function: each access of a thread_local object of a
// shared library is a call into the dynamic loader.
thread_local CThreadKept<CallScope> t_scope;
// The scope of the call in progress on this thread, null outside a call. A plain pointer, so
// that the look-ups inside a call reach the scope in one step (an object with a destructor is
// reached through its thread's initialisation check as well).
thread_local CallScope* t_pCurrent = nullptr;

// The thread's scope, or null once the thread's exit has destroyed it: a call made then (from
// another library's destructor) reuses nothing, as outside a call.
CallScope* Scope() { return t_scope.Usable() ? &t_scope.value : nullptr; }

// The scope of the call in progress, or null outside a call.
CallScope* Current() { return t_pCurrent; }
// Call numbers are unique in the process, not only on one thread: a value remembered under a
// thread's earlier call can never pass for one of its later calls.
std::atomic<uint64_t> g_nLastCallId{0};

}  // namespace

FileStamp StampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.dev = info.st_dev;
    stamp.ino = info.st_ino;
    stamp.size = info.st_size;
    stamp.mtime = info.st_mtim;
    stamp.ctime = info.st_ctim;
    return stamp;
}

bool JustChanged(const FileStamp& stamp, const timespec& now) {
    const int64_t granularity = stamp.ctime.tv_nsec == 0 ? kCoarseNs : 0;
    return Nanos(now) - Nanos(stamp.ctime) < kJustChangedNs + granularity;
}

bool JustChanged(const FileStamp& stamp) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    return JustChanged(stamp, now);
}

int StatPath(const std::string& path, struct stat* info) {
    CallScope* scope = Current();
    const bool reusable = scope != nullptr && scope->Reusable(path);
    if (reusable) {
        if (const Remembered* entry = scope->Find(path)) {
            *info = entry->info;
            errno = entry->nError;
            return entry->nResult;
        }
    }
    const int result = ::stat(path.c_str(), info);
    const int error = result == 0 ? 0 : errno;
    if (reusable) {
        // Out of memory: the look-up is simply not remembered.
        try {
            scope->Remember(path, result, error, *info);
        } catch (...) {
        }
    }
    errno = error;
    return result;
}

void NoteStat(const std::string& path, const struct stat& info) {
    CallScope* scope = Current();
    if (scope == nullptr || !scope->Reusable(path)) return;
    try {
        scope->Remember(path, 0, 0, info);
    } catch (...) {
    }
}

void BeginCallScope() {
    CallScope* scope = Scope();
    if (scope == nullptr) return;
    // Every level of call starts afresh. A call made from inside another (by a link library's
    // entry point, a device object's function, any callback of the host) may follow a change
    // that its caller made a moment ago, so it takes nothing of the outer call's look-ups.
    scope->Forget();
    scope->nId = ++g_nLastCallId;
    if (scope->nDepth++ == 0) t_pCurrent = scope;
}

void EndCallScope() {
    CallScope* scope = Scope();
    if (scope == nullptr || scope->nDepth == 0) return;
    scope->Forget();
    if (--scope->nDepth == 0) {
        t_pCurrent = nullptr;
        scope->nId = 0;
    } else {
        // Back in the outer call, which goes on afresh too: the inner call, or the code that
        // made it, may have changed the files since the outer call looked them up.
        scope->nId = ++g_nLastCallId;
    }
}

uint64_t CallScopeId() {
    const CallScope* scope = Current();
    return scope != nullptr ? scope->nId : 0;
}

std::shared_ptr<void> TakenInCall(const std::string& path) {
    CallScope* scope = Current();
    if (scope == nullptr || !scope->Reusable(path)) return nullptr;
    for (size_t i = 0; i < scope->nTaken; ++i)
        if (scope->taken[i].strPath == path) return scope->taken[i].pVersion;
    return nullptr;
}

void NoteTakenInCall(const std::string& path, std::shared_ptr<void> version) {
    CallScope* scope = Current();
    if (scope == nullptr || !scope->Reusable(path) || scope->nTaken >= kMaxTaken) return;
    for (size_t i = 0; i < scope->nTaken; ++i)
        if (scope->taken[i].strPath == path) return;
    Taken& slot = scope->taken[scope->nTaken];
    try {
        slot.strPath.assign(path);
    } catch (...) {
        return;
    }
    slot.pVersion = std::move(version);
    ++scope->nTaken;
}

int OpenRegularFile(const std::string& path, struct stat* info, OpenStatus* status) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *status = errno == ENOENT || errno == ENOTDIR ? OpenStatus::kMissing : OpenStatus::kFailed;
        return -1;
    }
    if (::fstat(fd, info) != 0) {
        ::close(fd);
        *status = OpenStatus::kFailed;
        return -1;
    }
    if (!S_ISREG(info->st_mode)) {
        ::close(fd);
        *status = OpenStatus::kNotRegular;
        return -1;
    }
    *status = OpenStatus::kOk;
    return fd;
}

OpenStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes,
                           struct stat* info, bool* unchanged) {
    bytes.clear();
    *unchanged = false;
    OpenStatus status = OpenStatus::kFailed;
    const int fd = OpenRegularFile(path, info, &status);
    if (fd < 0) return status;
    const auto want = static_cast<size_t>(info->st_size);
    if (want > maxBytes) {
        ::close(fd);
        return OpenStatus::kTooLarge;
    }
    try {
        bytes.resize(want);
    } catch (...) {
        ::close(fd);
        return OpenStatus::kFailed;
    }
    size_t have = 0;
    bool failed = false;
    while (have < want) {
        const ssize_t got = ::read(fd, bytes.data() + have, want - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    struct stat after {};
    *unchanged = !failed && have == want && ::fstat(fd, &after) == 0 &&
                 StampOf(after) == StampOf(*info);
    ::close(fd);
    bytes.resize(have);
    if (failed) {
        bytes.clear();
        return OpenStatus::kFailed;
    }
    return OpenStatus::kOk;
}

std::string DescribeOpenStatus(OpenStatus status, size_t maxBytes) {
    switch (status) {
        case OpenStatus::kOk: return "read";
        case OpenStatus::kMissing: return "not found";
        case OpenStatus::kNotRegular: return "not a regular file";
        case OpenStatus::kTooLarge:
            return "larger than " + std::to_string(maxBytes >> 20) + " MiB";
        case OpenStatus::kFailed: break;
    }
    return "cannot be read";
}

}  // namespace kavro::platform::posix
