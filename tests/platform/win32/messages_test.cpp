// Error reporting of kavrolink.dll with Debug = 1: every message box is caught by a CBT hook
// on this thread as it is activated, its caption and text are recorded and it is closed at
// once, so nothing waits for a click. The texts come from the DLL's own STRINGTABLE.
//
// This program runs alone (ctest RESOURCE_LOCK): it turns the machine-wide Debug value on for
// its lifetime, and a process that read it meanwhile would show boxes nobody closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/kavrolink_module.h"
#include "platform/win32/win32_test_support.h"

namespace kavro::testing::win32 {
namespace {

constexpr const char* kKey = "Software\\Tarnwick\\Vistane\\Kavro";

struct CaughtBox {
    std::string caption;
    std::string text;
};
std::vector<CaughtBox> g_boxes;
HHOOK g_hHook = nullptr;

LRESULT CALLBACK CatchMessageBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        auto window = reinterpret_cast<HWND>(wParam);
        char className[32] = {};
        GetClassNameA(window, className, sizeof className);
        if (std::string(className) == "#32770") {  // the dialog class of message boxes
            char caption[256] = {};
            char text[2048] = {};
            GetWindowTextA(window, caption, sizeof caption);
            GetDlgItemTextA(window, 0xFFFF, text, sizeof text);  // the box's text control
            g_boxes.push_back({caption, text});
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(g_hHook, code, wParam, lParam);
}

void SetDebug(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Debug", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(key);
}

class KavroMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_hHook = SetWindowsHookExA(WH_CBT, CatchMessageBoxes, nullptr, GetCurrentThreadId());
        SetDebug(1);
    }
    static void TearDownTestSuite() {
        SetDebug(0);
        if (g_hHook != nullptr) UnhookWindowsHookEx(g_hHook);
    }
    void SetUp() override {
        ASSERT_NE(g_hHook, nullptr);
        ASSERT_NE(KavroLinkModule(), nullptr)
            << "kavrolink.dll did not load from " << KavroLinkPath();
        g_boxes.clear();
    }
};

TEST_F(KavroMessages, AFailureShowsOneBoxWithTheTextsOfTheStringTable) {
    EXPECT_EQ(Kavro().Link(85, "#Tarnwick#M100", nullptr), 0);  // type code ZZ
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, "KAVRO Link Error");
    EXPECT_EQ(g_boxes[0].text,
              "(Link ID:  85)\n\n(Context ID: #Tarnwick#M100)\n\nInvalid link type (ZZ)");
}

TEST_F(KavroMessages, MessagesComeInTheOrderTheyAreReported) {
    EXPECT_EQ(Kavro().PreLinkTestLink(77, "#Tarnwick#M100"), 0);  // the document is missing
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "(Link ID:  77)\n\n(Context ID: #Tarnwick#M100)\n\nMissing or "
                               "invalid file " + FixturePath("help\\absent.txt") + ".");
    g_boxes.clear();
    EXPECT_EQ(Kavro().Link(58, "#Tarnwick#M100", nullptr), 0);  // no KAVROEntryPoint
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "(Link ID:  58)\n\n(Context ID: #Tarnwick#M100)\n\nTD link "
                               "failure (" + FixturePath("help\\kavro_record_args.exe") + ")");
}

TEST_F(KavroMessages, SuccessShowsNothingAndNullDeviceObjectsAreRefusedSilently) {
    EXPECT_EQ(Kavro().PreLinkTestLink(57, "#Tarnwick#M100"), 1);
    EXPECT_EQ(Kavro().ValidateLink(nullptr, 57), 0);
    EXPECT_TRUE(g_boxes.empty());
}

}  // namespace
}  // namespace kavro::testing::win32
