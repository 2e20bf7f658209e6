// The unit tests' part of the fake: misuse of the fake (a string freed twice, a lock left that
// is not held, ...) fails the running test, which goes on. Linked by the programs whose tests
// use GoogleTest (the target kavro_fake_gtest); the fake itself needs no GoogleTest.
#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace kavro::testing {

namespace {

void FailTheTest(const std::string& what) { ADD_FAILURE() << what; }

// Set before main, so before any test makes a fake.
struct CInstallHandler {
    CInstallHandler() { SetMisuseHandler(&FailTheTest); }
};
[[maybe_unused]] const CInstallHandler g_installHandler;

}  // namespace

}  // namespace kavro::testing
