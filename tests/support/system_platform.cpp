// The fake backend (the target kavro_fake_backend): SystemPlatform() is the live
// CFakePlatform, so that code reaching DefaultPlatform() without an explicit override still
// lands in the fake. The unit tests and the tracer's tests link it as their one backend.
#include <cstdio>
#include <cstdlib>

#include "support/fake_platform_impl.h"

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
