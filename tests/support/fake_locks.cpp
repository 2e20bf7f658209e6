// The fake's locks: critical sections that block as the real ones do.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

// Counts locks created and not yet deleted, whether held or not.
int CFakePlatform::LiveLocks() const {
    CHold hold(m_impl->mutex);
    return static_cast<int>(m_impl->locks.size());
}

LockHandle CFakePlatform::InitializeCriticalSection() {
    CHold hold(m_impl->mutex);
    if (m_impl->Record("InitializeCriticalSection")) return nullptr;
    // Numbers only go up, from 0x2001, so a deleted lock's handle is not handed out again and
    // later use of it is reported.
    const uintptr_t handle = ++m_impl->nextLock;
    m_impl->locks[handle] = std::make_unique<Impl::Lock>();
    return reinterpret_cast<LockHandle>(handle);
}

void CFakePlatform::EnterCriticalSection(LockHandle lock) {
    Impl::Lock* entry = nullptr;
    {
        CHold hold(m_impl->mutex);
        // The result is ignored because the call returns nothing: an injected failure shows in the
        // log, but the lock is still taken.
        m_impl->Record("EnterCriticalSection", [&] { return RenderHandle(lock); });
        auto found = m_impl->locks.find(reinterpret_cast<uintptr_t>(lock));
        if (found == m_impl->locks.end()) {
            ReportMisuse("EnterCriticalSection of a lock that does not exist");
            return;
        }
        entry = found->second.get();
    }
    // Blocks outside the fake's own mutex, so that another thread can leave the lock.
    entry->mutex.lock();
    CHold hold(m_impl->mutex);
    // Raised only once the lock is obtained, so waiting threads do not count. Entering twice on
    // one thread gives 2 and needs two leaves.
    ++entry->depth;
}

void CFakePlatform::LeaveCriticalSection(LockHandle lock) {
    CHold hold(m_impl->mutex);
    m_impl->Record("LeaveCriticalSection", [&] { return RenderHandle(lock); });
    auto found = m_impl->locks.find(reinterpret_cast<uintptr_t>(lock));
    // A depth of 0 must stop here, before the count goes negative and an unheld mutex is unlocked.
    if (found == m_impl->locks.end() || found->second->depth == 0) {
        ReportMisuse("LeaveCriticalSection of a lock that is not held");
        return;
    }
    --found->second->depth;
    // Unlocking never waits, so doing it under the fake's mutex cannot deadlock with a thread
    // blocked in EnterCriticalSection.
    found->second->mutex.unlock();
}

void CFakePlatform::DeleteCriticalSection(LockHandle lock) {
    CHold hold(m_impl->mutex);
    m_impl->Record("DeleteCriticalSection", [&] { return RenderHandle(lock); });
    auto found = m_impl->locks.find(reinterpret_cast<uintptr_t>(lock));
    if (found == m_impl->locks.end()) {
        ReportMisuse("DeleteCriticalSection of a lock that does not exist");
        return;
    }
    if (found->second->depth != 0) ReportMisuse("DeleteCriticalSection of a held lock");
    m_impl->locks.erase(found);
}

}  // namespace kavro::testing
