// The win32 backend as a whole under Wine: it is the system platform of the program. Each
// facility's calls are tested in a file of its own, as the posix backend's are: message_text,
// files, registry, bstr, library, launch, system, locks, com, windows.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

TEST(Win32Platform, TheSystemPlatformIsThisBackend) {
    EXPECT_NE(dynamic_cast<CWin32Platform*>(&SystemPlatform()), nullptr);
    EXPECT_EQ(&DefaultPlatform(), &SystemPlatform());
}

}  // namespace
}  // namespace kavro::testing::win32
