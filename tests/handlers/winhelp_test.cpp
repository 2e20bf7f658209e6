// WH links through the fake: the WinHelpA arguments, the checks before it and their messages.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

class WinHelpLink : public CoreTest {
protected:
    WinHelpLink() { ScriptLinkDevice(); }
};

struct WinHelpCase {
    const char* helpDir;
    const char* record;
    const char* helpFile;  // made to exist
    const char* winHelpCall;
};

TEST_F(WinHelpLink, CallsWinHelpWithFileCommandAndData) {
    const WinHelpCase cases[] = {
        // a final backslash of the directory is not doubled in the file argument
        {"C:\\Help\\", "Help,WH,RF", "C:\\Help\\RF.hlp", "WinHelpA(null, C:\\Help\\RF.hlp, 1, 57)"},
        {"C:\\Help", "Help,WH,RF", "C:\\Help\\RF.hlp", "WinHelpA(null, C:\\Help\\RF.hlp, 1, 57)"},
        {"C:\\Help", "Help,WH,RF,0", "C:\\Help\\RF.hlp", "WinHelpA(null, C:\\Help\\RF.hlp, 1, 57)"},
        // the finder command takes no context number
        {"C:\\Help", "Help,WH,RF,11", "C:\\Help\\RF.hlp", "WinHelpA(null, C:\\Help\\RF.hlp, 11, 0)"},
        {"C:\\Help", "Help,WH,RF,9", "C:\\Help\\RF.hlp", "WinHelpA(null, C:\\Help\\RF.hlp, 9, 57)"},
        // any other command goes through unchanged
        {"C:\\Help", "Help,WH,RF,-1", "C:\\Help\\RF.hlp", "WinHelpA(null, C:\\Help\\RF.hlp, -1, 57)"},
        // the window suffix is added after the file test
        {"C:\\Help", "Help,WH,TS,1,main", "C:\\Help\\TS.hlp", "WinHelpA(null, C:\\Help\\TS.hlp>main, 1, 57)"},
    };
    for (const WinHelpCase& c : cases) {
        fake.ClearCalls();
        SetHelpDir(c.helpDir);
        SetRecord(57, c.record);
        fake.AddFile(c.helpFile);
        CLinkRequest& request = Request(reinterpret_cast<HWND>(0x77));
        EXPECT_EQ(request.Link(57), 1) << c.helpDir << " " << c.record;
        EXPECT_EQ(CallsOf({"WinHelpA"}), std::vector<std::string>{c.winHelpCall})
            << c.helpDir << " " << c.record;
        // The help directory as received, final backslash and all, stays current.
        EXPECT_EQ(CallsOf({"SetCurrentDirectoryA"}),
                  std::vector<std::string>{std::string("SetCurrentDirectoryA(") + c.helpDir + ")"});
        EXPECT_EQ(fake.CurrentDirectory(), c.helpDir);
        EXPECT_TRUE(NewMessages().empty()) << c.record;
        EndRequest();
    }
}

// The data is the link ID with its sign, widened as a signed number: a 64-bit backend must
// not see -7 as 4294967289.
TEST_F(WinHelpLink, NegativeLinkIdsKeepTheirSign) {
    const struct {
        int linkId;
        const char* winHelpCall;
    } cases[] = {
        {-7, "WinHelpA(null, C:\\Help\\RF.hlp, 1, -7)"},
        {-1, "WinHelpA(null, C:\\Help\\RF.hlp, 1, -1)"},
        {INT32_MIN, "WinHelpA(null, C:\\Help\\RF.hlp, 1, -2147483648)"},
        {INT32_MAX, "WinHelpA(null, C:\\Help\\RF.hlp, 1, 2147483647)"},
    };
    for (const auto& c : cases) {
        fake.ClearCalls();
        SetRecord(c.linkId, "Help,WH,RF");
        fake.AddFile("C:\\Help\\RF.hlp");
        CLinkRequest& request = Request();
        EXPECT_EQ(request.Link(c.linkId), 1) << c.linkId;
        EXPECT_EQ(CallsOf({"WinHelpA"}), std::vector<std::string>{c.winHelpCall}) << c.linkId;
        EndRequest();
    }
}

TEST_F(WinHelpLink, TestChecksLikeALinkButNeverCallsWinHelp) {
    SetRecord(57, "Help,WH,RF");
    fake.AddFile("C:\\Help\\RF.hlp");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.TestLink(57), 1);
    EXPECT_TRUE(CallsOf({"WinHelpA"}).empty());
    EXPECT_EQ(CallsOf({"SetCurrentDirectoryA"}),
              std::vector<std::string>{"SetCurrentDirectoryA(C:\\Help)"});
    EXPECT_EQ(request.m_strHelpPath, "C:\\Help\\RF.hlp");
}

struct WinHelpFailure {
    const char* name;
    bool dirExists;
    bool fileExists;
    BOOL winHelpResult;
    int testResult;
    int linkResult;
    const char* message;  // the last body shown, empty for none
};

TEST_F(WinHelpLink, FailuresAndTheirMessages) {
    const WinHelpFailure cases[] = {
        {"help directory missing", false, false, 1, 0, 0,
         "Missing or invalid directory (C:\\Help\\Sub)"},
        {"help file missing", true, false, 1, 0, 0, "Missing or invalid file C:\\Help\\Sub\\RF.hlp."},
        // the argument with its window suffix names the failure
        {"WinHelp fails", true, true, 0, 1, 0, "WH link failure (C:\\Help\\Sub\\RF.hlp>main)"},
    };
    for (const WinHelpFailure& c : cases) {
        SCOPED_TRACE(c.name);
        fake.RemovePath("C:\\Help\\Sub\\RF.hlp");
        fake.RemovePath("C:\\Help\\Sub");
        // The databases stay in C:\Help; only the help files live in the sub-folder, which the
        // service hands out once the request has its databases.
        SetRecord(57, "Help,WH,RF,,main");
        CLinkRequest& request = Request();
        PointHelpDirAt(request, "C:\\Help\\Sub");
        if (c.dirExists) fake.AddDirectory("C:\\Help\\Sub");
        if (c.fileExists) fake.AddFile("C:\\Help\\Sub\\RF.hlp");
        fake.SetWinHelpResult(c.winHelpResult);

        EXPECT_EQ(request.TestLink(57), c.testResult);
        EndRequest();
        CLinkRequest& again = Request();
        PointHelpDirAt(again, "C:\\Help\\Sub");
        EXPECT_EQ(again.Link(57), c.linkResult);
        const auto messages = NewMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.message);
        EndRequest();
    }
}

// The finder command clears the link ID, so its failure report names link 0.
TEST_F(WinHelpLink, FinderFailureReportsLinkIdZero) {
    SetRecord(57, "Help,WH,RF,11");
    fake.AddFile("C:\\Help\\RF.hlp");
    fake.SetWinHelpResult(0);
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 0);
    EXPECT_EQ(LastMessageText(),
              "(Link ID:  0)\n\n(Context ID: #Tarnwick#M100)\n\nWH link failure (C:\\Help\\RF.hlp)");
}

// When the service gives the request no help directory, the preparation asks once more and
// then stops quietly at the empty directory.
TEST_F(WinHelpLink, NoHelpDirectoryFromTheService) {
    SetRecord(57, "Help,WH,RF");
    fake.AddFile("C:\\Help\\RF.hlp");
    CLinkRequest& request = Request();
    request.FreeBstr(request.m_bstrHelpDir);
    fake.SetServiceFailure(kDevice, "$HelpDir$", kE_FAIL);
    EXPECT_EQ(request.Link(57), 0);
    EXPECT_EQ(CallsOf({"Service.GetDeviceValue"}),
              std::vector<std::string>{"Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)"});
    EXPECT_EQ(NewMessages(), std::vector<std::string>{
                                 "Unknown or couldn't get help directory from device information."});
    EXPECT_TRUE(CallsOf({"WinHelpA", "SetCurrentDirectoryA"}).empty());
}

}  // namespace
}  // namespace kavro::testing
