// The fake backend (the target kavro_fake_backend): SystemPlatform() is the live
// CFakePlatform, so that code reaching DefaultPlatform() without an explicit override still
// lands in the fake. The unit tests, the tracer's tests and the fuzzers link it as their one
// backend.
#include <cstdio>
#include <cstdlib>

#include "support/fake_platform_impl.h"

namespace kavro::platform {

IPlatform& SystemPlatform() {
    testing::CFakePlatform* fake = testing::detail::LiveFake();
    if (fake == nullptr) {
        // A test or fuzzer that reaches the platform must have made its fake first: nothing
        // answers from the machine.
        std::fputs("fake backend: platform used with no CFakePlatform alive\n", stderr);
        std::abort();
    }
    return *fake;
}

}  // namespace kavro::platform
