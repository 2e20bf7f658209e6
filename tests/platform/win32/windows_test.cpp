// The win32 backend's windows under Wine: siblings, control identifiers and the desktop window.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

TEST(Win32Windows, SiblingsAndControlIdsOfRealWindows) {
    // Hidden windows of a hidden parent: a label without an ID followed by an edit box.
    ::HWND parent = CreateWindowExA(0, "STATIC", "parent", WS_POPUP, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    ::HWND label = CreateWindowExA(0, "STATIC", "Name:", WS_CHILD, 0, 0, 5, 5, parent,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(0xFFFF)),
                                   nullptr, nullptr);
    ::HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 5, 5, 5, parent,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(120)), nullptr,
                                  nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(g_platform.GetWindow(label, kGW_HWNDNEXT), static_cast<HWND>(edit));
    EXPECT_EQ(g_platform.GetWindow(edit, kGW_HWNDNEXT), nullptr);
    EXPECT_EQ(g_platform.GetDlgCtrlID(label), 0xFFFF);
    EXPECT_EQ(g_platform.GetDlgCtrlID(edit), 120);
    EXPECT_EQ(g_platform.GetDesktopWindow(), static_cast<HWND>(::GetDesktopWindow()));
    EXPECT_NE(g_platform.GetDesktopWindow(), nullptr);
    DestroyWindow(parent);
}

}  // namespace
}  // namespace kavro::testing::win32
