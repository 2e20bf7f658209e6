// CLinkRequest: construction and destruction with the COM balance, Reset, SetDevice, the
// resolve-once cache, the dispatch by link type, GetHelpType and LookupIdByName.
#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// Drives a CLinkRequest through its life against the fake platform: construction, choice of a
// device, resolving a link, carrying it out or testing it, and destruction. Located prepares the
// usual starting point, a request whose databases are known and whose call log is empty, and
// AddLink writes records into the primary database. Link, TestLink, GetHelpType and LookupIdByName
// go through the same resolution, whose outcome the request keeps until Reset. The tests therefore
// take a new request when a row must not see an earlier result, and count profile reads to show
// that the kept outcome is used.
class LinkRequestTest : public CoreTest {
protected:
    // A request for #Tarnwick#M100 whose databases were located.
    std::unique_ptr<CLinkRequest> Located() {
        // The device's answers must be in place before SetDevice, which looks for the databases at
        // once.
        ScriptDevice();
        fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "zvokav08.p");
        auto request = MakeRequest();
        EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 1);
        // Leaves the calls of SetDevice out of the log, so the tests count only what their own
        // link operations do.
        fake.ClearCalls();
        return request;
    }
    // The key is the ID in decimal. In the records used here the first field is empty, the second
    // is the link type and the third the target; backslashes are doubled because the field reader
    // halves them.
    void AddLink(int id, const std::string& record) {
        fake.SetProfileString(kPrimaryDb, "Links", std::to_string(id), record);
    }
    // The comma in the prefix matters: it keeps reads of the LinkNames section out of the count.
    size_t LinkReads() const {
        size_t n = 0;
        for (const std::string& line : fake.CallsNamed("GetPrivateProfileStringA"))
            if (line.rfind("GetPrivateProfileStringA(Links,", 0) == 0) ++n;
        return n;
    }
};

TEST_F(LinkRequestTest, ComIsBalancedByTheConstructorResult) {
    const std::pair<HRESULT, int> rows[] = {
        {platform::kS_OK, 1},
        {platform::kS_FALSE, 1},               // already initialised in the same model
        {platform::kRPC_E_CHANGED_MODE, 0},    // another model: not ours to undo
    };
    // S_FALSE is a success code and has to be paired with CoUninitialize just like S_OK. After
    // RPC_E_CHANGED_MODE an extra call would undo an initialisation made by someone else.
    for (const auto& [init, uninits] : rows) {
        CFakePlatform local;
        CProcessState state(local);
        local.SetCoInitializeResult(init);
        {
            // The destructor must have run before the CoUninitialize calls are counted, hence the
            // inner scope.
            CLinkRequest request(local, state);
            EXPECT_EQ(request.m_hrComInit, init);
        }
        EXPECT_EQ(local.CallsNamed("CoInitialize"), std::vector<std::string>{"CoInitialize(null)"});
        EXPECT_EQ(local.CallsNamed("CoUninitialize").size(), static_cast<size_t>(uninits)) << init;
    }
}

TEST_F(LinkRequestTest, ConstructionClearsEverything) {
    auto request = MakeRequest();
    // The one flag that starts set; the other fields checked here start null, zero or empty.
    EXPECT_EQ(request->m_bVerifyTarget, 1);
    EXPECT_EQ(request->m_bstrDeviceId, nullptr);
    EXPECT_EQ(request->m_hWndCaller, nullptr);
    EXPECT_EQ(request->m_nLinkId, 0);
    EXPECT_TRUE(request->m_strRecord.empty());
    EXPECT_EQ(fake.ComInitBalance(), 1);
    // This is the reset of the unique_ptr, which destroys the request, not the request's own
    // Reset.
    request.reset();
    EXPECT_EQ(fake.ComInitBalance(), 0);
}

TEST_F(LinkRequestTest, ResetClearsThePerLinkStateAndKeepsTheRest) {
    auto request = MakeRequest();
    // The handle is only stored and compared, so any distinct number will do.
    auto* window = reinterpret_cast<HWND>(0x77);
    request->m_nLinkType = 6;
    request->m_nHelpType = 2;
    request->m_nHelpCommand = 11;
    request->m_nLinkId = 57;
    request->m_bResolved = 1;
    request->m_bResolveTried = 1;
    request->m_bCheckingDir = 1;
    // Reset puts this flag back to 1, so it has to start from 0 for the check to show anything.
    request->m_bVerifyTarget = 0;
    // All 14 strings start filled. Reset must empty 8 of them and leave 6, and a string that moves
    // between the two groups has to move between the loops below as well.
    for (std::string* s : {&request->m_strTarget, &request->m_strWorkDir, &request->m_strArgs,
                           &request->m_strErrorDetail, &request->m_strHelpPath, &request->m_strRecord,
                           &request->m_strDatabase, &request->m_strProductDatabase,
                           &request->m_strHelpDir, &request->m_strLinkKey, &request->m_strLinkName,
                           &request->m_strTourDir, &request->m_strTourTarget, &request->m_strTourModel})
        *s = "set";
    request->m_hWndCaller = window;
    request->m_bstrDeviceId = fake.SysAllocString(u"#X");
    request->Reset();
    EXPECT_EQ(request->m_nLinkType, 0);
    EXPECT_EQ(request->m_nHelpType, 0);
    EXPECT_EQ(request->m_nHelpCommand, 0);
    EXPECT_EQ(request->m_nLinkId, 0);
    EXPECT_EQ(request->m_bResolved, 0);
    EXPECT_EQ(request->m_bResolveTried, 0);
    EXPECT_EQ(request->m_bCheckingDir, 0);
    EXPECT_EQ(request->m_bVerifyTarget, 1);
    for (const std::string* s : {&request->m_strTarget, &request->m_strWorkDir, &request->m_strArgs,
                                 &request->m_strErrorDetail, &request->m_strHelpPath,
                                 &request->m_strRecord, &request->m_strDatabase,
                                 &request->m_strProductDatabase})
        EXPECT_TRUE(s->empty());
    for (const std::string* s : {&request->m_strHelpDir, &request->m_strLinkKey, &request->m_strLinkName,
                                 &request->m_strTourDir, &request->m_strTourTarget,
                                 &request->m_strTourModel})
        EXPECT_EQ(*s, "set");
    EXPECT_EQ(request->m_hWndCaller, window);
    // Reading the text, not just the pointer, shows that Reset has not freed the identifier.
    EXPECT_EQ(U8(request->m_bstrDeviceId), "#X");
}

TEST_F(LinkRequestTest, SetDeviceStoresACopyAndTheWindow) {
    ScriptDevice();
    auto request = MakeRequest();
    BSTR id = Bstr(kDevice);
    auto* window = reinterpret_cast<HWND>(0x42);
    EXPECT_EQ(request->SetDevice(id, window), 1);
    // A different pointer with the same text means the request keeps its own copy and the caller's
    // string stays the caller's.
    EXPECT_NE(request->m_bstrDeviceId, id);
    EXPECT_EQ(U8(request->m_bstrDeviceId), kDevice);
    EXPECT_EQ(request->m_hWndCaller, window);
    EXPECT_EQ(request->SetDevice(id), 1);  // the first form leaves the window alone
    EXPECT_EQ(request->m_hWndCaller, window);
}

TEST_F(LinkRequestTest, FailedResolutionIsLookedUpAndReportedOnce) {
    DebugOn();
    auto request = Located();
    // The first call looks 42 up, fails and sets m_bResolveTried. The three after it return 0 from
    // that mark, without another read or a second box.
    EXPECT_EQ(request->Link(42), 0);
    EXPECT_EQ(request->TestLink(42), 0);
    EXPECT_EQ(request->Resolve(), 0);
    EXPECT_EQ(request->GetHelpType(42), 0);
    EXPECT_EQ(LinkReads(), 2u);  // primary and product database, once
    EXPECT_EQ(Bodies(), std::vector<std::string>{"Nonexistent or invalid link"});
    EXPECT_EQ(request->m_bResolveTried, 1);
    EXPECT_EQ(request->m_bResolved, 0);
}

TEST_F(LinkRequestTest, EachStepMustSucceedForTheNext) {
    DebugOn();
    struct Row {
        const char* record;
        std::string body;
    } rows[] = {
        {",XX,C:\\\\t", "Invalid link type (XX)"},
        {",SE,", "KAVRO link information missing. "},
        {",SE,C:\\\\none.txt", "Missing or invalid file C:\\none.txt."},
    };
    for (const Row& row : rows) {
        CFakePlatform local;
        CProcessState state(local);
        local.SetRegistryDword(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug", 1);
        local.SetProfileString(kPrimaryDb, "Links", "5", row.record);
        CLinkRequest request(local, state);
        // The database is set directly, so Resolve runs without a device.
        request.m_strDatabase = kPrimaryDb;
        request.m_nLinkId = 5;
        EXPECT_EQ(request.Resolve(), 0) << row.record;
        // Exactly one box: after a failed step the later ones neither run nor report.
        ASSERT_EQ(local.MessageBoxes().size(), 1u) << row.record;
        // The box has three parts with an empty line between them. The message follows the last
        // pair of line feeds, and adding 2 steps over that pair.
        EXPECT_EQ(local.MessageBoxes()[0].text.substr(local.MessageBoxes()[0].text.rfind("\n\n") + 2),
                  row.body);
    }
}

TEST_F(LinkRequestTest, TestOfAWinHelpLinkLooksTheRecordUpOnce) {
    AddLink(57, ",WH,RF,0");
    fake.AddFile("C:\\Help\\RF.hlp");
    auto request = Located();
    request->TestLink(57);
    // The record is in the primary database, so the product database is not read, and the test
    // reuses the record that resolving has loaded.
    EXPECT_EQ(LinkReads(), 1u);
    EXPECT_TRUE(fake.CallsNamed("WinHelpA").empty());  // a test never carries the link out
    EXPECT_EQ(request->m_bResolved, 1);
}

TEST_F(LinkRequestTest, TaLinkResolvesButNeitherOpensNorPasses) {
    DebugOn();
    fake.AddFile("C:\\Docs\\a.txt");
    AddLink(7, ",TA,C:\\\\Docs\\\\a.txt");
    auto request = Located();
    // The failed attempt marks the request as tried; without the Reset that follows, Link(7) would
    // return that old result.
    EXPECT_EQ(request->Resolve(), 0);  // no link ID yet: invalid
    request->Reset();
    // Reset has also emptied the database name, which has to be put back before the lookup.
    request->m_strDatabase = kPrimaryDb;
    fake.ClearCalls();
    // The failure above may already have shown a box, so only an increase counts against the TA
    // link.
    size_t boxes = fake.MessageBoxes().size();
    EXPECT_EQ(request->Link(7), 0);
    EXPECT_EQ(request->m_bResolved, 1);
    EXPECT_EQ(request->TestLink(7), 0);
    EXPECT_EQ(fake.MessageBoxes().size(), boxes);
    EXPECT_TRUE(fake.CallsNamed("ShellExecuteA").empty());
}

TEST_F(LinkRequestTest, DispatchReachesTheHandlerOfTheType) {
    fake.AddFile("C:\\Help\\RF.hlp");
    fake.AddFile("C:\\Docs\\a.txt");
    fake.AddFile("C:\\Links\\scan.dll");
    fake.AddLibrary("C:\\Links\\scan.dll", {"KAVROEntryPoint"});
    // A result other than 1 makes it visible that Link returns the entry point's value unchanged.
    fake.SetEntryPointResult(7);
    AddLink(1, ",WH,RF,0");
    AddLink(6, ",SE,C:\\\\Docs\\\\a.txt,open");
    AddLink(5, ",TD,C:\\\\Links\\\\scan.dll");
    struct Row {
        int linkId;
        bool test;
        const char* call;  // the platform call the handler must have made
        int result;
    } rows[] = {
        {1, false, "WinHelpA", 1},
        {6, false, "ShellExecuteA", 1},
        {6, true, "FindExecutableA", 1},  // the SE test asks for the program
        {5, false, "KAVROEntryPoint", 7},  // the entry point's own result
    };
    for (const Row& row : rows) {
        // A new request for each row: the old one keeps its resolved link, and Located also clears
        // the log, so a count of 1 belongs to this row alone.
        auto request = Located();
        const int result = row.test ? request->TestLink(row.linkId) : request->Link(row.linkId);
        EXPECT_EQ(result, row.result) << row.linkId << " " << row.call;
        EXPECT_EQ(fake.CallsNamed(row.call).size(), 1u) << row.linkId << " " << row.call;
        if (row.test) {
            EXPECT_TRUE(fake.CallsNamed("ShellExecuteA").empty());
        }
    }
}

// Every link type against both questions: Link reaches the call that carries the link out,
// TestLink answers from the preparation and never makes that call.
TEST_F(LinkRequestTest, EveryTypeDispatchesLinkAndTestToItsOwnOperations) {
    // Each type that needs a file finds it under the path its record leads to: RF becomes RF.hlp
    // for WH and RF.chm for HH, and start.htm is looked for in the tour directory set below.
    fake.AddFile("C:\\Help\\RF.hlp");
    fake.AddFile("C:\\Help\\RF.chm");
    fake.AddFile("C:\\Tools\\app.exe");
    fake.AddFile("C:\\Docs\\a.txt");
    fake.AddFile("C:\\Links\\scan.dll");
    fake.AddFile("D:\\Tours\\start.htm");
    fake.AddLibrary("C:\\Links\\scan.dll", {"KAVROEntryPoint"});
    fake.SetEntryPointResult(7);
    fake.SetServiceValue(kDevice, "$TourDir$", "D:\\Tours");
    fake.SetSystemDirectory("C:\\Windows\\System32");
    // HtmlHelpA is reached through export number 14 of hhctrl.ocx in the system directory, so both
    // the directory and the export must be scripted for the HH row.
    fake.AddLibrary("C:\\Windows\\System32\\hhctrl.ocx", {"#14"});
    AddLink(1, ",WH,RF,0");
    AddLink(2, ",WE,C:\\\\Tools\\\\app.exe,/a");
    AddLink(3, ",WX,C:\\\\Tools\\\\app.exe,/a");
    AddLink(4, ",TE,start.htm,M100");
    AddLink(5, ",TD,C:\\\\Links\\\\scan.dll");
    AddLink(6, ",SE,C:\\\\Docs\\\\a.txt");
    AddLink(8, ",WL,http://example.com/");
    AddLink(9, ",HH,RF");
    struct Row {
        int linkId;
        const char* call;  // the call that carries the link out
        int linkResult;
    } rows[] = {
        {1, "WinHelpA", 1},       {2, "CreateProcessA", 1}, {3, "CreateProcessA", 1},
        {4, "ShellExecuteA", 1},  {5, "KAVROEntryPoint", 7}, {6, "ShellExecuteA", 1},
        {8, "ShellExecuteA", 1},  {9, "HtmlHelpA", 1},
    };
    for (const Row& row : rows) {
        auto test = Located();
        // TestLink answers 1 for the TD link as well, since the entry point that would return 7 is
        // not called.
        EXPECT_EQ(test->TestLink(row.linkId), 1) << row.linkId;
        EXPECT_TRUE(fake.CallsNamed(row.call).empty()) << row.linkId << " " << row.call;
        // A second request keeps the two questions apart, and its cleared log shows that the
        // single call comes from Link.
        auto link = Located();
        EXPECT_EQ(link->Link(row.linkId), row.linkResult) << row.linkId;
        EXPECT_EQ(fake.CallsNamed(row.call).size(), 1u) << row.linkId << " " << row.call;
    }
}

TEST_F(LinkRequestTest, HelpTypeComesOnlyFromWinHelpLinks) {
    AddLink(1, ",WH,TS,0");
    AddLink(2, ",HH,TS,0");
    AddLink(3, ",WH,Guide,0");
    // TS gives 2 in a WH link but 0 in an HH link, any other WH name such as Guide gives 1, and ID
    // 4 has no record and gives 0.
    const std::pair<int, int32_t> rows[] = {{1, 2}, {2, 0}, {3, 1}, {4, 0}};
    for (const auto& [linkId, helpType] : rows) {
        auto request = Located();
        EXPECT_EQ(request->GetHelpType(linkId), helpType) << linkId;
    }
}

TEST_F(LinkRequestTest, NameMapsToItsNumberEvenWithoutARecord) {
    DebugOn();
    fake.SetProfileString(kPrimaryDb, "LinkNames", "Scanning", "57");
    auto request = Located();
    // Case does not count in the name. The number is returned although no record 57 exists; the
    // box shows that the link was looked up as well and that its failure does not change the
    // result.
    EXPECT_EQ(request->LookupIdByName("scanning"), 57);
    EXPECT_EQ(Bodies(), std::vector<std::string>{"Nonexistent or invalid link"});
    // The first request has already kept a link and its failure, so the unknown names are asked of
    // a new one.
    auto other = Located();
    EXPECT_EQ(other->LookupIdByName("Unknown"), 0);
    EXPECT_EQ(other->LookupIdByName(""), 0);
}

}  // namespace
}  // namespace kavro::testing
