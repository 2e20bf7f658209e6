// The win32 backend's locks under Wine: critical sections, re-entrant and exclusive.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

TEST(Win32Locks, ALockIsReentrantAndExcludesOtherThreads) {
    LockHandle lock = g_platform.InitializeCriticalSection();
    ASSERT_NE(lock, nullptr);
    g_platform.EnterCriticalSection(lock);
    g_platform.EnterCriticalSection(lock);  // the same thread again: no deadlock
    auto otherThreadEnters = [&] {
        bool entered = false;
        std::thread other([&] {
            entered = ::TryEnterCriticalSection(static_cast<CRITICAL_SECTION*>(lock)) != 0;
            if (entered) ::LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
        });
        other.join();
        return entered;
    };
    EXPECT_FALSE(otherThreadEnters());
    g_platform.LeaveCriticalSection(lock);
    EXPECT_FALSE(otherThreadEnters());  // still held once
    g_platform.LeaveCriticalSection(lock);
    EXPECT_TRUE(otherThreadEnters());
    g_platform.DeleteCriticalSection(lock);
}

}  // namespace
}  // namespace kavro::testing::win32
