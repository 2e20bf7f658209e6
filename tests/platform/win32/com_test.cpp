// The win32 backend's COM under Wine: nested initialisation and unregistered classes.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

TEST(Win32Com, InitialisationNestsAndUnknownClassesAreNotRegistered) {
    EXPECT_EQ(g_platform.CoInitialize(nullptr), kS_OK);
    // COM is already initialised on this thread, so the second call reports S_FALSE. That is still
    // a success and needs its own CoUninitialize, hence the two at the end.
    EXPECT_EQ(g_platform.CoInitialize(nullptr), kS_FALSE);
    Guid const unknown = {0x0BADC0DE, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts non-null, so the null check below proves that the failed call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(g_platform.CoCreateInstance(unknown, nullptr,
                                          kCLSCTX_INPROC_SERVER | kCLSCTX_LOCAL_SERVER,
                                          kIID_IUnknown, &object),
              kREGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    g_platform.CoUninitialize();
    g_platform.CoUninitialize();
}

}  // namespace
}  // namespace kavro::testing::win32
