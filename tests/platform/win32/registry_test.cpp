// The win32 backend's registry under Wine: the roots, values read as their raw bytes, missing
// keys.
#include "platform/win32/backend_test.h"

// The system's own roots, named here where the system's HKEY is the only one in sight.
static ::HKEY const g_hSystemCurrentUser = HKEY_CURRENT_USER;
static ::HKEY const g_hSystemLocalMachine = HKEY_LOCAL_MACHINE;
static ::HKEY const g_hSystemClassesRoot = HKEY_CLASSES_ROOT;

namespace kavro::testing::win32 {
namespace {

class Win32Registry : public ::testing::Test {
protected:
    static constexpr const char* kKey = "Software\\KavroWin32Test";
    ::HKEY const kNativeRoot = g_hSystemCurrentUser;
    HKEY const kRoot = reinterpret_cast<HKEY>(PredefinedKeyValue(0x80000001u));  // HKCU

    void SetUp() override {
        ::HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(kNativeRoot, kKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                    &key, nullptr),
                  ERROR_SUCCESS);
        ::DWORD const one = 1;
        ::RegSetValueExA(key, "Debug", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
        ::RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        BYTE const eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ::RegSetValueExA(key, "Long", 0, REG_BINARY, eight, sizeof eight);
        ::RegCloseKey(key);
    }
    void TearDown() override { ::RegDeleteKeyA(kNativeRoot, kKey); }
};

// The roots the core names are the system's own handles, bit for bit (sign-extended on x64),
// so they reach the system unchanged.
TEST(Win32RegistryRoots, AreTheSystemsOwnHandles) {
    EXPECT_EQ(kHKEY_LOCAL_MACHINE, static_cast<HKEY>(g_hSystemLocalMachine));
    EXPECT_EQ(kHKEY_CLASSES_ROOT, static_cast<HKEY>(g_hSystemClassesRoot));
    EXPECT_EQ(reinterpret_cast<HKEY>(PredefinedKeyValue(0x80000001u)),
              static_cast<HKEY>(g_hSystemCurrentUser));
    HKEY key = nullptr;
    ASSERT_EQ(g_platform.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software", 0, kKEY_READ, &key),
              kERROR_SUCCESS);
    EXPECT_EQ(g_platform.RegCloseKey(key), kERROR_SUCCESS);
}

TEST_F(Win32Registry, ValuesReadAsTheirRawBytes) {
    HKEY key = nullptr;
    ASSERT_EQ(g_platform.RegOpenKeyExA(kRoot, kKey, 0, kKEY_QUERY_VALUE, &key), kERROR_SUCCESS);
    ASSERT_NE(key, nullptr);

    int32_t flag = 0;
    DWORD size = 4;
    DWORD type = 99;
    EXPECT_EQ(g_platform.RegQueryValueExA(key, "Debug", nullptr, &type,
                                          reinterpret_cast<BYTE*>(&flag), &size),
              kERROR_SUCCESS);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(type, kREG_DWORD);
    EXPECT_EQ(size, 4u);

    flag = 0;  // a string "1" is the bytes '1', NUL: 49 as a number
    size = 4;
    EXPECT_EQ(g_platform.RegQueryValueExA(key, "Text", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&flag), &size),
              kERROR_SUCCESS);
    EXPECT_EQ(flag, 49);
    EXPECT_EQ(size, 2u);

    BYTE small[4] = {};
    size = sizeof small;
    EXPECT_EQ(g_platform.RegQueryValueExA(key, "Long", nullptr, nullptr, small, &size),
              kERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);  // the size needed

    size = 4;
    EXPECT_EQ(g_platform.RegQueryValueExA(key, "Missing", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&flag), &size),
              kERROR_FILE_NOT_FOUND);
    EXPECT_EQ(g_platform.RegCloseKey(key), kERROR_SUCCESS);
}

TEST_F(Win32Registry, AMissingKeyFailsAndHandsOutNoHandle) {
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(g_platform.RegOpenKeyExA(kRoot, "Software\\KavroWin32Test\\Absent", 0,
                                       kKEY_QUERY_VALUE, &key),
              kERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

}  // namespace
}  // namespace kavro::testing::win32
