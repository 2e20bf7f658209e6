// POSIX calls only.
//
// The call scope of call_scope.h, and the platform's BeginCall and EndCall that open and close it.
#include "platform/posix/call_scope.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/posix/platform.h"
#include "platform/posix/syscall_table.h"
#include "platform/posix/thread_kept.h"

namespace kavro::platform::posix {

namespace {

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
    const int result = syscalls::Table().stat(path.c_str(), info);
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

void CPosixPlatform::BeginCall() { BeginCallScope(); }

void CPosixPlatform::EndCall() { EndCallScope(); }

}  // namespace kavro::platform::posix
