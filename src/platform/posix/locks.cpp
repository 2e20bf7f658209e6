// POSIX calls only.
//
// Critical sections as re-entrant mutexes: the client of the device-information service takes
// its lock again while holding it. A lock that cannot be made is null, and every member
// accepts null as a lock that is always free (so a failed creation degrades to no locking of
// a client that only one thread uses anyway).
#include <cstddef>
#include <mutex>
#include <new>

#include "platform/posix/platform.h"
#include "platform/posix/thread_kept.h"

namespace kavro::platform::posix {

namespace {

// The client of the device-information service makes and deletes a lock for every question a
// call asks: the thread keeps a few deleted (unlocked) locks for the next ones.
struct CLockPool {
    static constexpr size_t kKept = 4;
    std::recursive_mutex* locks[kKept] = {};
    size_t nKept = 0;
    ~CLockPool() {
        for (size_t i = 0; i < nKept; ++i) delete locks[i];
    }
};
thread_local CThreadKept<CLockPool> t_pool;

}  // namespace

LockHandle CPosixPlatform::InitializeCriticalSection() {
    if (t_pool.Usable() && t_pool.value.nKept > 0) {
        CLockPool& pool = t_pool.value;
        return pool.locks[--pool.nKept];
    }
    return new (std::nothrow) std::recursive_mutex();
}

void CPosixPlatform::EnterCriticalSection(LockHandle lock) {
    if (lock != nullptr) static_cast<std::recursive_mutex*>(lock)->lock();
}

void CPosixPlatform::LeaveCriticalSection(LockHandle lock) {
    if (lock != nullptr) static_cast<std::recursive_mutex*>(lock)->unlock();
}

void CPosixPlatform::DeleteCriticalSection(LockHandle lock) {
    auto* mutex = static_cast<std::recursive_mutex*>(lock);
    if (mutex == nullptr) return;
    if (t_pool.Usable() && t_pool.value.nKept < CLockPool::kKept) {
        CLockPool& pool = t_pool.value;
        pool.locks[pool.nKept++] = mutex;
        return;
    }
    delete mutex;
}

}  // namespace kavro::platform::posix
