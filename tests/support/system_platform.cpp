// The unit-test binary links no backend: its built-in platform is the live CFakePlatform, so
// that code reaching DefaultPlatform() without an explicit override still lands in the fake.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "support/fake_platform.h"

namespace kavro::testing::detail {

namespace {
std::atomic<CFakePlatform*> g_pLiveFake{nullptr};
}

void RegisterLiveFake(CFakePlatform* fake) { g_pLiveFake.store(fake); }

void UnregisterLiveFake(CFakePlatform* fake) {
    CFakePlatform* expected = fake;
    g_pLiveFake.compare_exchange_strong(expected, nullptr);
}

CFakePlatform* LiveFake() { return g_pLiveFake.load(); }

}  // namespace kavro::testing::detail

namespace kavro::platform {

IPlatform& SystemPlatform() {
    testing::CFakePlatform* fake = testing::detail::LiveFake();
    if (fake == nullptr) {
        // A unit test that reaches the platform must have made its fake first.
        std::fputs("kavro unit tests: platform used with no CFakePlatform alive\n", stderr);
        std::abort();
    }
    return *fake;
}

}  // namespace kavro::platform
