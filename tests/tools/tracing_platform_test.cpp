// The tracing platform over the recording fake: what it passes on, what it records, and what it
// keeps back in a dry run.
#include <gtest/gtest.h>

#include <cstdint>

#include "request/link_request.h"
#include "request/process_state.h"
#include "support/fake_platform.h"
#include "tracing_platform.h"

namespace kavro::tool::testing {
namespace {

using kavro::testing::CFakePlatform;
using namespace kavro::platform;

std::vector<std::string> Kinds(const std::vector<Step>& steps) {
    std::vector<std::string> kinds;
    for (const Step& s : steps) kinds.push_back(s.kind);
    return kinds;
}

// A device whose help folder C:\Help holds the primary database with link 57.
void ScriptDevice(CFakePlatform& fake, const std::string& record) {
    fake.SetServiceValue(std::string("#T#M1"), "$HelpDir$", "C:\\Help");
    fake.SetServiceValue(std::string("#T#M1"), "$Kavro_Product_DB$", "zvokav08.x");
    fake.AddDirectory("C:\\Help");
    fake.SetProfileString("C:\\Help\\zvqkav10.kdb", "Links", "57", record);
    fake.AddFile("C:\\Help\\docs\\a.txt");
}

int OpenLink(IPlatform& platform, int linkId) {
    CProcessState state(platform);
    state.m_nDebugFlag = 1;
    CLinkRequest request(platform, state);
    BSTR device = request.ToBstr("#T#M1");
    int result = request.SetDevice(device, nullptr) == 1 ? request.Link(linkId) : 0;
    request.FreeBstr(device);
    return result;
}

TEST(TracingPlatform, DryRunRecordsTheShellCallInsteadOfMakingIt) {
    CFakePlatform fake;
    ScriptDevice(fake, "Doc,SE,C:\\\\Help\\\\docs\\\\a.txt,print");
    CTracingPlatform tracer(fake, /*dryRun=*/true);
    EXPECT_EQ(OpenLink(tracer, 57), 1);
    EXPECT_TRUE(fake.CallsNamed("ShellExecuteA").empty());
    std::vector<Step> calls = tracer.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "would-call");
    EXPECT_EQ(calls[0].text,
              "ShellExecuteA(null, \"print\", \"C:/Help/docs/a.txt\", null, \"C:/Help/docs\", 1)");
    EXPECT_EQ(calls[0].detail["verb"], "print");
}

// WinHelpA's command and data are shown as the signed numbers the viewer receives.
TEST(TracingPlatform, WinHelpCommandAndDataAreShownSigned) {
    const struct {
        int linkId;
        const char* record;
        const char* text;
        int64_t command;
        int64_t data;
    } cases[] = {
        {-7, "Help,WH,RF", "WinHelpA(null, \"C:/Help/RF.hlp\", 1, -7)", 1, -7},
        {57, "Help,WH,RF,-1", "WinHelpA(null, \"C:/Help/RF.hlp\", -1, 57)", -1, 57},
        {INT32_MIN, "Help,WH,RF,-2", "WinHelpA(null, \"C:/Help/RF.hlp\", -2, -2147483648)",
         -2, INT32_MIN},
    };
    for (const auto& c : cases) {
        CFakePlatform fake;
        ScriptDevice(fake, "");
        fake.SetProfileString("C:\\Help\\zvqkav10.kdb", "Links", std::to_string(c.linkId),
                              c.record);
        fake.AddFile("C:\\Help\\RF.hlp");
        CTracingPlatform tracer(fake, /*dryRun=*/true);
        EXPECT_EQ(OpenLink(tracer, c.linkId), 1) << c.record;
        std::vector<Step> calls = tracer.Calls();
        ASSERT_EQ(calls.size(), 1u) << c.record;
        EXPECT_EQ(calls[0].text, c.text);
        EXPECT_EQ(calls[0].detail["command"].get<int64_t>(), c.command) << c.record;
        EXPECT_EQ(calls[0].detail["data"].get<int64_t>(), c.data) << c.record;
    }
}

TEST(TracingPlatform, ReadsAndServiceAnswersGoThroughAndAreRecorded) {
    CFakePlatform fake;
    ScriptDevice(fake, "Web,WL,http://x/");
    CTracingPlatform tracer(fake, true);
    EXPECT_EQ(OpenLink(tracer, 57), 1);
    // The fake saw the reads and the service queries: they were made for real.
    EXPECT_FALSE(fake.CallsNamed("GetPrivateProfileStringA").empty());
    EXPECT_FALSE(fake.CallsNamed("Service.GetDeviceValue").empty());
    bool read57 = false, helpDir = false;
    for (const Step& s : tracer.Steps()) {
        if (s.kind == "read" && s.detail["key"] == "57")
            read57 = s.detail["value"] == "Web,WL,http://x/" && s.detail["found"] == true;
        if (s.kind == "service" && s.detail.value("key", "") == "$HelpDir$")
            helpDir = s.detail["answer"] == "C:\\Help" && s.detail["device"] == "#T#M1";
    }
    EXPECT_TRUE(read57);
    EXPECT_TRUE(helpDir);
    EXPECT_EQ(fake.ServiceReferences(), 0);  // the wrapper released what it held
}

TEST(TracingPlatform, MessagesAreCapturedNotShown) {
    CFakePlatform fake;
    ScriptDevice(fake, "Doc,SE,C:\\\\Help\\\\docs\\\\missing.txt");
    CTracingPlatform tracer(fake, false);
    EXPECT_EQ(OpenLink(tracer, 57), 0);
    EXPECT_TRUE(fake.MessageBoxes().empty());
    ASSERT_EQ(tracer.Messages().size(), 1u);
    EXPECT_EQ(tracer.Messages()[0].caption, "KAVRO Link Error");
    EXPECT_EQ(tracer.Messages()[0].text,
              "(Link ID:  57)\n\n(Context ID: #T#M1)\n\nMissing or invalid file "
              "C:\\Help\\docs\\missing.txt.");
    std::vector<std::string> kinds = Kinds(tracer.Steps());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "message"), kinds.end());
}

TEST(TracingPlatform, WithoutDryRunTheCallIsMadeAndRecorded) {
    CFakePlatform fake;
    ScriptDevice(fake, "Doc,SE,C:\\\\Help\\\\docs\\\\a.txt");
    fake.SetShellExecuteResult(42);
    CTracingPlatform tracer(fake, false);
    EXPECT_EQ(OpenLink(tracer, 57), 1);
    ASSERT_EQ(fake.CallsNamed("ShellExecuteA").size(), 1u);
    ASSERT_EQ(tracer.Calls().size(), 1u);
    EXPECT_EQ(tracer.Calls()[0].kind, "call");
    EXPECT_EQ(tracer.Calls()[0].detail["result"], 42);
}

TEST(TracingPlatform, DryRunDoesNotLoadLinkLibraries) {
    CFakePlatform fake;
    ScriptDevice(fake, "Entry,TD,C:\\\\Help\\\\docs\\\\a.txt");
    fake.AddLibrary("C:\\Help\\docs\\a.txt", {"KAVROEntryPoint"});
    CTracingPlatform tracer(fake, true);
    EXPECT_EQ(OpenLink(tracer, 57), 1);
    EXPECT_TRUE(fake.CallsNamed("LoadLibraryA").empty());
    EXPECT_TRUE(fake.CallsNamed("KAVROEntryPoint").empty());
    std::vector<Step> calls = tracer.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "LoadLibraryA(\"C:/Help/docs/a.txt\")");
    EXPECT_EQ(calls[1].text, "KAVROEntryPoint(57, \"#T#M1\") of \"C:/Help/docs/a.txt\"");
}

TEST(TracingPlatform, AnEntryPointCalledForRealIsRecordedWithItsResult) {
    CFakePlatform fake;
    ScriptDevice(fake, "Entry,TD,C:\\\\Help\\\\docs\\\\a.txt");
    fake.AddLibrary("C:\\Help\\docs\\a.txt", {"KAVROEntryPoint"});
    fake.SetEntryPointResult(5);
    CTracingPlatform tracer(fake, false);
    EXPECT_EQ(OpenLink(tracer, 57), 5);  // the entry point's own result comes through
    EXPECT_EQ(fake.CallsNamed("KAVROEntryPoint"), std::vector<std::string>{"KAVROEntryPoint(57, #T#M1)"});
    std::vector<Step> calls = tracer.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "call");
    EXPECT_EQ(calls[0].detail["result"], 5);
    EXPECT_EQ(calls[0].detail["library"], "C:/Help/docs/a.txt");
    EXPECT_EQ(fake.LoadedLibraries(), 0);
}

}  // namespace
}  // namespace kavro::tool::testing
