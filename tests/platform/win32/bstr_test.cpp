// The win32 backend's wide strings under Wine: real BSTRs and the ANSI code page's conversions.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

TEST(Win32Bstr, AllocationsAreRealBstrs) {
    BSTR text = g_platform.SysAllocString(u"#Tarnwick#M100");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(g_platform.SysStringLen(text), 14u);
    uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 28u);  // the byte length before the text
    EXPECT_EQ(::SysStringByteLen(reinterpret_cast<::BSTR>(text)), 28u);
    g_platform.SysFreeString(text);

    BSTR counted = g_platform.SysAllocStringLen(u"ab\0cd", 5);  // embedded NUL kept
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(g_platform.SysStringLen(counted), 5u);
    EXPECT_EQ(counted[5], u'\0');
    g_platform.SysFreeString(counted);

    EXPECT_EQ(g_platform.SysStringLen(nullptr), 0u);
    g_platform.SysFreeString(nullptr);
}

TEST(Win32Bstr, ConversionsUseTheAnsiCodePageAndTheSystemsSizeRules) {
    char const* ansi = "#Tarnwick#M100";
    EXPECT_EQ(g_platform.MultiByteToWideChar(kCP_ACP, 0, ansi, -1, nullptr, 0), 15);  // NUL too
    char16_t wide[32] = {};
    EXPECT_EQ(g_platform.MultiByteToWideChar(kCP_ACP, 0, ansi, -1, wide, 32), 15);
    EXPECT_EQ(std::u16string(wide), u"#Tarnwick#M100");
    EXPECT_EQ(g_platform.MultiByteToWideChar(kCP_ACP, 0, ansi, -1, wide, 4), 0);  // too small

    char back[32] = {};
    EXPECT_EQ(g_platform.WideCharToMultiByte(kCP_ACP, 0, wide, -1, nullptr, 0), 15);
    EXPECT_EQ(g_platform.WideCharToMultiByte(kCP_ACP, 0, wide, -1, back, 32), 15);
    EXPECT_STREQ(back, ansi);
    EXPECT_EQ(g_platform.WideCharToMultiByte(kCP_ACP, 0, u"abc", 3, back, 32), 3);  // no NUL
}

}  // namespace
}  // namespace kavro::testing::win32
