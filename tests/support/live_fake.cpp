// The live fake: the CFakePlatform most recently made and not yet destroyed, which the
// procedure trampolines and the fake backend (system_platform.cpp) answer through.
#include <atomic>

#include "support/fake_platform_impl.h"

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
