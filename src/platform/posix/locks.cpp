// POSIX calls only.
//
// Critical sections as re-entrant mutexes: the client of the device-information service takes
// its lock again while holding it. A lock that cannot be made is null, and every member
// accepts null as a lock that is always free (so a failed creation degrades to no locking of
// a client that only one thread uses anyway).
#include <mutex>
#include <new>

#include "platform/posix/platform.h"

namespace kavro::platform::posix {

LockHandle CPosixPlatform::InitializeCriticalSection() {
    return new (std::nothrow) std::recursive_mutex();
}

void CPosixPlatform::EnterCriticalSection(LockHandle lock) {
    if (lock != nullptr) static_cast<std::recursive_mutex*>(lock)->lock();
}

void CPosixPlatform::LeaveCriticalSection(LockHandle lock) {
    if (lock != nullptr) static_cast<std::recursive_mutex*>(lock)->unlock();
}

void CPosixPlatform::DeleteCriticalSection(LockHandle lock) {
    delete static_cast<std::recursive_mutex*>(lock);
}

}  // namespace kavro::platform::posix
