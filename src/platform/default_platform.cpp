// The process's platform: the backend's own unless a test or a tracing run put another in.
#include <atomic>

#include "platform/platform.h"

namespace kavro::platform {

namespace {
std::atomic<IPlatform*> g_pOverride{nullptr};
}

IPlatform& DefaultPlatform() {
    IPlatform* platform = g_pOverride.load(std::memory_order_acquire);
    return platform != nullptr ? *platform : SystemPlatform();
}

void SetDefaultPlatform(IPlatform* platform) {
    g_pOverride.store(platform, std::memory_order_release);
}

}  // namespace kavro::platform
