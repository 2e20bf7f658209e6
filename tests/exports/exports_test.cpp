// The ten exported functions: where the device identifier comes from, which question is
// asked, the refusal of a null device, the context-help table and sibling walk, and that no
// call leaves a string, a COM initialisation or a service reference behind.
#define KAVRO_DEFINE_HELPINFO  // the Windows layout without the Windows headers
#include <gtest/gtest.h>

#include <algorithm>

#include "kavrolink.h"
#include "support/core_fixture.h"
#include "support/device_object.h"

namespace kavro::testing {
namespace {

// Runs the exported functions against a scripted platform and judges them by two things: the value
// returned and the log of platform calls made on the way. The fixture first scripts a device, a
// link database, help files and the HTML Help control, then clears the log, so what a test reads
// there comes from its own calls. A device object owned by the fixture stands for the caller's and
// hands out identifier strings that the export has to free. The later fixture reuses that script
// and adds builders for window handles and help requests. Most tests end with the shared leak
// check, which reads the counters at that moment and so must come after the last export call.
const char* const kHtmlHelpControlKey =
    "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";

KAVRO_HWND Window(uintptr_t value) { return reinterpret_cast<KAVRO_HWND>(value); }

class ExportsTest : public CoreTest {
protected:
    void SetUp() override {
        ScriptDevice();
        fake.SetServiceValue(std::string(""), "$HelpDir$", "C:\\Empty");
        fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "zvokav08.p");
        // Links 57 and 12 have the same type but different help files, so the file name in the
        // logged HtmlHelpA line shows which link was chosen.
        fake.SetProfileString(kPrimaryDb, "Links", "57", ",HH,guide,0");
        fake.SetProfileString(kPrimaryDb, "Links", "12", ",HH,other,0");
        fake.SetProfileString(kPrimaryDb, "Links", "3", ",WH,TS,0");
        fake.SetProfileString(kPrimaryDb, "LinkNames", "Guide", "57");
        fake.AddFile("C:\\Help\\guide.chm");
        fake.AddFile("C:\\Help\\other.chm");
        fake.AddFile("C:\\Help\\TS.hlp");
        // The registry value and the library below must name the same path: the first says where
        // the control is, the second makes that path loadable with ordinal 14 in it.
        fake.SetRegistryString(platform::kHKEY_CLASSES_ROOT, kHtmlHelpControlKey, "",
                               "C:\\Windows\\hhctrl.ocx");
        fake.AddLibrary("C:\\Windows\\hhctrl.ocx", {"#14"});
        // Must follow the scripting: tests index the log from 0 and expect the export's first
        // platform call there.
        fake.ClearCalls();
        m_nCallsBefore = fake.TotalCalls();
    }

    // The count of one lock instead of none holds while the fixture's process state is alive. A
    // string made by the device object counts too, so an export that forgets to free it fails
    // here.
    void ExpectNothingLeft() {
        EXPECT_EQ(fake.LiveStrings(), 0);
        EXPECT_EQ(fake.ComInitBalance(), 0);
        EXPECT_EQ(fake.ServiceReferences(), 0);
        EXPECT_EQ(fake.LiveLocks(), 1);  // the process state's
    }

    std::vector<std::string> HtmlHelpCalls() const { return fake.CallsNamed("HtmlHelpA"); }

    // A caller's device object: entry 7 stores a new string of the fake's with the identifier
    // (allocated with its length when m_bCountedId, as the identifier may hold a NUL), or nothing.
    bool m_bCountedId = false;
    // The allocator reads m_bCountedId each time entry 7 runs, not when the object is built, so a
    // test may switch it in its body.
    CDeviceObject<char16_t> device{
        U16(kDevice),
        [this](const std::u16string& id) {
            return m_bCountedId
                       ? fake.SysAllocStringLen(id.data(), static_cast<platform::UINT>(id.size()))
                       : fake.SysAllocString(id.c_str());
        },
        [](const char* fault) { ADD_FAILURE() << fault; }};
    int m_nCallsBefore = 0;
};

TEST_F(ExportsTest, LinkConvertsTheAnsiIdentifierAndHandsOnTheWindow) {
    EXPECT_EQ(KAVROLink(57, "#Tarnwick#M100", Window(0x42)), 1);
    // COM is started before the identifier is converted. In the next line -1 says the text is
    // null-terminated, and the output size 0 asks for the length alone.
    EXPECT_EQ(fake.Calls().at(0), "CoInitialize(null)");
    EXPECT_EQ(fake.Calls().at(1), "MultiByteToWideChar(0, 0, #Tarnwick#M100, -1, 0)");
    EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue").at(0),
              "Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)");
    EXPECT_EQ(HtmlHelpCalls(), std::vector<std::string>{"HtmlHelpA(0x42, C:\\Help\\guide.chm, 15, 57)"});
    // The desktop window is a fallback for calls without a window, so a caller that passes one
    // must not trigger the query.
    EXPECT_TRUE(fake.CallsNamed("GetDesktopWindow").empty());
    ExpectNothingLeft();
}

// Two ways to the same state: a null pointer skips the conversion, a failed conversion loses its
// result. In both cases the call goes on with an empty identifier instead of stopping at once.
TEST_F(ExportsTest, NullOrUnconvertibleIdentifierIsEmpty) {
    EXPECT_EQ(KAVROLink(57, nullptr, Window(0x42)), 0);  // C:\Empty does not exist
    EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue").at(0), "Service.GetDeviceValue(, $HelpDir$)");
    // A length of -1 singles out the identifier, since other conversions, such as that of the key,
    // pass an explicit length.
    for (const std::string& line : fake.CallsNamed("MultiByteToWideChar"))
        EXPECT_EQ(line.find(", -1, "), std::string::npos) << line;  // no identifier converted
    ExpectNothingLeft();
    // Taken before the log is cleared, because the failure is set by the running number of the
    // call. If four conversions have been made, the next export's size query is the fifth and the
    // conversion into the buffer the sixth, which is the one to fail.
    const int conversions = static_cast<int>(fake.CallsNamed("MultiByteToWideChar").size());
    fake.ClearCalls();
    fake.FailCall("MultiByteToWideChar", conversions + 2);  // the conversion into the buffer
    EXPECT_EQ(KAVROLink(57, "#Tarnwick#M100", Window(0x42)), 0);
    EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue").at(0), "Service.GetDeviceValue(, $HelpDir$)");
    ExpectNothingLeft();
}

TEST_F(ExportsTest, LinkExTakesTheIdentifierFromEntry7AndFreesIt) {
    EXPECT_EQ(KAVROLinkEx(57, device.Object(), Window(0x43)), 1);
    // One request to the object has to serve the whole call. The out pointer must be null
    // beforehand, so that an object which stores nothing leaves a null and not a stray value to be
    // freed.
    EXPECT_EQ(device.Calls(), 1);
    EXPECT_TRUE(device.OutWasNull());
    EXPECT_EQ(HtmlHelpCalls(), std::vector<std::string>{"HtmlHelpA(0x43, C:\\Help\\guide.chm, 15, 57)"});
    ExpectNothingLeft();
}

// An identifier from a device object ends at its first NUL, as an ANSI identifier does: the
// service, the messages, the macros and the command line all see the same cut identifier.
TEST_F(ExportsTest, IdentifierFromADeviceObjectEndsAtItsFirstNul) {
    // Reporting must be on for the message box checked below to appear.
    DebugOn();
    // The record holds doubled backslashes, which reach the command line as single ones.
    // %contextid% stands for the device identifier, not for the link number 58.
    fake.SetProfileString(kPrimaryDb, "Links", "58",
                          ",WE,C:\\\\Tools\\\\app.exe,--device \"%contextid%\"");
    fake.AddFile("C:\\Tools\\app.exe");
    // The explicit length carries the text past the NUL; without it the string would end there: 14
    // characters of identifier, the NUL, then 16 more.
    device.SetId(U16(std::string("#Tarnwick#M100\0\" --output=/tmp/x", 31)));
    // Needed for the test to mean anything: SysAllocString would stop at the NUL itself, and the
    // export would never receive the tail it has to cut.
    m_bCountedId = true;
    EXPECT_EQ(KAVROLinkEx(58, device.Object(), nullptr), 1);
    // With the tail kept, its quote would close the quoted argument early and --output would
    // become an argument of its own.
    EXPECT_EQ(fake.CallsNamed("CreateProcessA"),
              std::vector<std::string>{"CreateProcessA(null, \"C:\\Tools\\app.exe\" --device "
                                       "\"#Tarnwick#M100\", 0, 32, null, C:\\Help, 68)"});
    // Link 999 is not in the database, so this call fails and its report shows the identifier as
    // the messages see it.
    EXPECT_EQ(KAVROLinkEx(999, device.Object(), nullptr), 0);
    ASSERT_FALSE(fake.MessageBoxes().empty());
    EXPECT_NE(fake.MessageBoxes().back().text.find("(Context ID: #Tarnwick#M100)\n\n"),
              std::string::npos)
        << fake.MessageBoxes().back().text;
    ASSERT_FALSE(fake.CallsNamed("Service.GetDeviceValue").empty());
    for (const std::string& line : fake.CallsNamed("Service.GetDeviceValue")) {
        EXPECT_EQ(line.find('\0'), std::string::npos) << line;
        EXPECT_EQ(line.find("--output"), std::string::npos) << line;
    }
    // The same as the ANSI export, which cannot carry the NUL at all.
    const std::vector<std::string> objectCalls = fake.CallsNamed("Service.GetDeviceValue");
    // The object's queries are copied by now. The same two links follow in the same order, so the
    // two lists can be compared whole.
    fake.ClearCalls();
    EXPECT_EQ(KAVROLink(58, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(KAVROLink(999, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue"), objectCalls);
    ExpectNothingLeft();
}

TEST_F(ExportsTest, DeviceObjectGivingNothingOrNoObjectMeansAnEmptyIdentifier) {
    device.SetId(std::nullopt);
    EXPECT_EQ(KAVROLinkEx(57, device.Object(), nullptr), 0);
    EXPECT_EQ(device.Calls(), 1);
    EXPECT_EQ(KAVROLinkEx(57, nullptr, nullptr), 0);
    std::vector<std::string> got;
    // The text "(, " matches an empty first argument, which keeps out queries made for a named
    // device.
    for (const std::string& line : fake.CallsNamed("Service.GetDeviceValue"))
        if (line.find("$HelpDir$") != std::string::npos && line.find("(, ") != std::string::npos)
            got.push_back(line);
    EXPECT_EQ(got.size(), 2u);  // one per call: FetchHelpDir asks about the empty identifier
    EXPECT_EQ(device.Calls(), 1);
    ExpectNothingLeft();
}

TEST_F(ExportsTest, TestLinkExRefusesANullDeviceBeforeAnything) {
    // With reporting on, a refusal that reported itself would show up as a message box.
    // KAVROLinkEx differs: it takes a null device as an empty identifier and carries on.
    DebugOn();
    EXPECT_EQ(KAVROPreLinkTestLinkEx(57, nullptr), 0);
    EXPECT_EQ(KavroValidateLink(nullptr, 57), 0);
    EXPECT_EQ(fake.TotalCalls(), m_nCallsBefore);
    EXPECT_TRUE(fake.MessageBoxes().empty());
}

TEST_F(ExportsTest, TestsNeverOpenAndUseTheDesktopWindow) {
    EXPECT_EQ(KAVROPreLinkTestLink(57, "#Tarnwick#M100"), 1);
    EXPECT_EQ(KAVROPreLinkTestLinkEx(57, device.Object()), 1);
    EXPECT_EQ(KavroValidateLink(device.Object(), 57), 1);
    EXPECT_EQ(KAVROPreLinkTestLink(99, "#Tarnwick#M100"), 0);
    EXPECT_TRUE(HtmlHelpCalls().empty());
    // Four tests ran but three windows were asked for: link 99 does not exist, so that call ends
    // before it needs one.
    EXPECT_EQ(fake.CallsNamed("GetDesktopWindow").size(), 3u);  // the tests pass no window
    ExpectNothingLeft();
}

// A link library's entry point that adds a link to the database and tests it through the
// exports: the nested call makes a whole course of its own (the device service asked again,
// the database read again for the new link), inside the outer call, which goes on afterwards
// and frees its library last.
TEST_F(ExportsTest, ACallFromInsideAnEntryPointMakesItsOwnCourse) {
    fake.SetProfileString(kPrimaryDb, "Links", "62", ",TD,C:\\\\Help\\\\nested.dll");
    fake.AddFile("C:\\Help\\nested.dll");
    fake.AddLibrary("C:\\Help\\nested.dll", {"KAVROEntryPoint"});
    // Neither result of a test, so -1 at the end would mean that the entry point never ran.
    int nested = -1;
    fake.SetEntryPointAction([&] {
        // Link 65 does not exist when the outer call reads the database, so a nested call working
        // from remembered contents would return 0.
        fake.SetProfileString(kPrimaryDb, "Links", "65", ",HH,other,0");
        nested = KAVROPreLinkTestLink(65, "#Tarnwick#M100");
    });
    fake.ClearCalls();
    EXPECT_EQ(KAVROLink(62, "#Tarnwick#M100", nullptr), 1);
    // The action captures locals of this test by reference and must not outlive them.
    fake.SetEntryPointAction(nullptr);
    EXPECT_EQ(nested, 1) << "the nested test must see the link added just before it";
    const std::vector<std::string> calls = CallsOf(
        {"KAVROEntryPoint", "CoCreateInstance", "GetPrivateProfileStringA", "FindFile",
         "FreeLibrary"});
    const auto entry = std::find(calls.begin(), calls.end(),
                                 "KAVROEntryPoint(62, #Tarnwick#M100)");
    ASSERT_NE(entry, calls.end());
    // The entry point is logged before its action runs, so what follows that line is the nested
    // call and then the end of the outer one. FreeLibrary in last place shows that the library
    // stays loaded while its code is still running.
    const std::vector<std::string> inner(entry + 1, calls.end());
    const std::string service =
        "CoCreateInstance({68961B23-E3E2-4D7C-9072-6363436C1B25}, null, 5, "
        "{544F2668-6F5D-4FA6-B335-A913527A4261})";
    EXPECT_EQ(inner, (std::vector<std::string>{
                         service, service, service,
                         "FindFile(C:\\Help)",
                         "FindFile(C:\\Help\\zvqkav10.kdb)",
                         "FindFile(C:\\Help\\zvqkav10.kdb)",
                         "GetPrivateProfileStringA(Products, 1, KeyNotFound!, 260, C:\\Help\\zvqkav10.kdb)",
                         "GetPrivateProfileStringA(Links, 65, KeyNotFound!, 260, C:\\Help\\zvqkav10.kdb)",
                         "FindFile(C:\\Help)",
                         "FindFile(C:\\Help\\other.chm)",
                         "FreeLibrary(0x3002)"}))
        << "the nested call's course, then the outer call's end";
    ExpectNothingLeft();
}

TEST_F(ExportsTest, NameLookupsAgreeAndANullNameIsEmpty) {
    // The database spells the name "Guide", so this also checks that case is ignored.
    EXPECT_EQ(KAVROLookupLinkIDByName("guide", device.Object()), 57);
    EXPECT_EQ(KAVROLookupLinkIDByNameEx("guide", device.Object()), 57);
    EXPECT_EQ(KAVROLookupLinkIDByName("nosuch", device.Object()), 0);
    EXPECT_EQ(KAVROLookupLinkIDByName(nullptr, device.Object()), 0);
    EXPECT_TRUE(HtmlHelpCalls().empty());
    ExpectNothingLeft();
}

TEST_F(ExportsTest, HelpTypeOfAWinHelpLink) {
    // WH links do not share one value: this one, with target TS, gives 2, while the fault tests
    // expect 1 for a WH link with target RF. An HH link gives 0, the same as the missing link 99,
    // so 0 alone does not tell them apart.
    EXPECT_EQ(KAVROGetLinkHelpType(3, device.Object()), 2);
    EXPECT_EQ(KAVROGetLinkHelpType(57, device.Object()), 0);
    EXPECT_EQ(KAVROGetLinkHelpType(99, device.Object()), 0);
    EXPECT_TRUE(fake.CallsNamed("WinHelpA").empty());
    ExpectNothingLeft();
}

TEST_F(ExportsTest, FailedLocationAsksNoQuestion) {
    device.SetId(u"#Other#X");
    EXPECT_EQ(KAVROLinkEx(57, device.Object(), nullptr), 0);
    // No profile read at all means that the link is not looked up once the database could not be
    // located.
    EXPECT_TRUE(fake.CallsNamed("GetPrivateProfileStringA").empty());
    ExpectNothingLeft();
}

TEST_F(ExportsTest, HelpButtonIsLinkExWithItsArgumentsRearranged) {
    EXPECT_EQ(KavroHandleHelpButton(Window(0x44), device.Object(), 57), 1);
    const std::vector<std::string> button = fake.Calls();
    fake.ClearCalls();
    EXPECT_EQ(KAVROLinkEx(57, device.Object(), Window(0x44)), 1);
    // The binding was made by the first call; everything else is the same call for call.
    // Lock handles are numbered anew for every client, so locks are left out.
    auto relevant = [](const std::vector<std::string>& calls, bool dropBinding) {
        std::vector<std::string> out;
        for (const std::string& line : calls) {
            if (line.find("CriticalSection") != std::string::npos) continue;
            // rfind with position 0 tests for a prefix. These three kinds of line belong to
            // finding and binding the HTML Help control.
            if (dropBinding && (line.rfind("Reg", 0) == 0 || line.rfind("LoadLibraryA", 0) == 0 ||
                                line.rfind("GetProcAddress", 0) == 0))
                continue;
            out.push_back(line);
        }
        return out;
    };
    const std::vector<std::string> withoutBinding = relevant(button, true);
    // Nothing about the binding is filtered here, so a second call that bound the control again
    // would make the lists differ.
    const std::vector<std::string> second = relevant(fake.Calls(), false);
    EXPECT_EQ(second, withoutBinding);
    ExpectNothingLeft();
}

class ContextHelpTest : public ExportsTest {
protected:
    HELPINFO Help(int contextType, int ctrlId, uintptr_t item) {
        HELPINFO info{};
        info.cbSize = sizeof info;
        info.iContextType = contextType;
        info.iCtrlId = ctrlId;
        info.hItemHandle = reinterpret_cast<void*>(item);
        return info;
    }
    // Gives the handle type that the fake's window functions and HELPINFO use; Window() gives the
    // one the exports take.
    HWND H(uintptr_t value) { return reinterpret_cast<HWND>(value); }
};

TEST_F(ContextHelpTest, StaticLabelStandsForTheNextControlAndKeepsItsWindow) {
    fake.SetNextWindow(H(0x100), H(0x101));
    fake.SetControlId(H(0x101), 120);
    // A control ID of 0 ends the table.
    const KAVRO_HELPENTRY table[] = {{120, 57}, {0, 0}};
    HELPINFO info = Help(1, 65535, 0x100);
    EXPECT_EQ(KavroHandleContextSensitiveHelp(device.Object(), table, &info), 1);
    // The link comes from control 120 in window 0x101, but help is opened for the label 0x100, the
    // item the request named.
    EXPECT_EQ(HtmlHelpCalls(), std::vector<std::string>{"HtmlHelpA(0x100, C:\\Help\\guide.chm, 15, 57)"});
    const std::vector<std::string> walk = {"GetWindow(0x100, 2)", "GetDlgCtrlID(0x101)"};
    std::vector<std::string> got;
    for (const std::string& line : fake.Calls())
        if (line.rfind("GetWindow", 0) == 0 || line.rfind("GetDlgCtrlID", 0) == 0) got.push_back(line);
    EXPECT_EQ(got, walk);
    ExpectNothingLeft();
}

TEST_F(ContextHelpTest, WalkSkipsFurtherStaticsAndALastLabelIsLookedUpAsIs) {
    fake.SetNextWindow(H(0x100), H(0x101));
    fake.SetControlId(H(0x101), 65535);
    const KAVRO_HELPENTRY table[] = {{65535, 12}, {0, 0}};
    HELPINFO info = Help(1, 65535, 0x100);
    EXPECT_EQ(KavroHandleContextSensitiveHelp(device.Object(), table, &info), 1);
    EXPECT_EQ(HtmlHelpCalls(), std::vector<std::string>{"HtmlHelpA(0x100, C:\\Help\\other.chm, 15, 12)"});
    // The first step finds 0x101, another label, and the second finds no further window. The walk
    // then has no control to offer, and the label's own ID 65535 is looked up, giving link 12.
    EXPECT_EQ(fake.CallsNamed("GetWindow").size(), 2u);
}

struct WalkRow {
    const char* name;
    int ctrlId;
    std::vector<std::pair<uintptr_t, int>> siblings;  // after the item 0x100, with their IDs
    KAVRO_HELPENTRY entry;
    const char* htmlHelpCall;
    std::vector<std::string> walk;  // GetWindow and GetDlgCtrlID calls, in order
};

TEST_F(ContextHelpTest, OnlyTheStaticIdStartsAWalkAndTheWalkPassesFurtherStatics) {
    const WalkRow rows[] = {
        // the static ID is 65535 as an unsigned 16-bit number; -1 is an ID like any other
        {"-1 is looked up as it is", -1, {{0x101, 120}}, {-1, 57},
         "HtmlHelpA(0x100, C:\\Help\\guide.chm, 15, 57)", {}},
        {"a second static label is passed over", 65535, {{0x101, 65535}, {0x102, 120}}, {120, 12},
         "HtmlHelpA(0x100, C:\\Help\\other.chm, 15, 12)",
         {"GetWindow(0x100, 2)", "GetDlgCtrlID(0x101)", "GetWindow(0x101, 2)",
          "GetDlgCtrlID(0x102)"}},
    };
    for (const WalkRow& row : rows) {
        SCOPED_TRACE(row.name);
        uintptr_t previous = 0x100;
        for (const auto& [window, id] : row.siblings) {
            fake.SetNextWindow(H(previous), H(window));
            fake.SetControlId(H(window), id);
            previous = window;
        }
        // The rows share one fake, so the end of the chain is written out; otherwise a sibling
        // scripted by an earlier row could be followed.
        fake.SetNextWindow(H(previous), nullptr);
        fake.ClearCalls();
        const KAVRO_HELPENTRY table[] = {row.entry, {0, 0}};
        HELPINFO info = Help(1, row.ctrlId, 0x100);
        EXPECT_EQ(KavroHandleContextSensitiveHelp(device.Object(), table, &info), 1);
        EXPECT_EQ(HtmlHelpCalls(), std::vector<std::string>{row.htmlHelpCall});
        std::vector<std::string> walk;
        for (const std::string& line : fake.Calls())
            if (line.rfind("GetWindow", 0) == 0 || line.rfind("GetDlgCtrlID", 0) == 0)
                walk.push_back(line);
        EXPECT_EQ(walk, row.walk);
    }
    ExpectNothingLeft();
}

struct RefusalRow {
    const char* name;
    int contextType;
    int ctrlId;
    bool nullTable;
    bool siblingWithoutId;
};

TEST_F(ContextHelpTest, ReturnsZeroWithoutOpeningAnything) {
    // Each entry serves a row. The first match decides, so 120 stops at link 0 and never reaches
    // its second entry. 130 is a valid entry, so the menu item and null table rows fail for their
    // own reasons. {0, 57} ends the table despite its link, which hides 140.
    const KAVRO_HELPENTRY table[] = {{120, 0}, {120, 57}, {130, 57}, {0, 57}, {140, 57}};
    const RefusalRow rows[] = {
        {"menu item", 2, 130, false, false},
        {"null table", 1, 130, true, false},
        {"control without ID", 1, 0, false, false},
        {"label before a control without ID", 1, 65535, false, true},
        {"first entry has no link", 1, 120, false, false},
        {"unknown control", 1, 999, false, false},
        {"entry after the end", 1, 140, false, false},
    };
    for (const RefusalRow& row : rows) {
        // A new platform and state for each row, so that a CoInitialize in the log can only come
        // from that row.
        CFakePlatform local;
        CProcessState state(local);
        platform::SetDefaultPlatform(&local);
        SetDefaultProcessState(&state);
        // Window 0x101 is given no control ID, so the walk from the label meets a control without
        // one.
        if (row.siblingWithoutId) local.SetNextWindow(H(0x100), H(0x101));
        HELPINFO info = Help(row.contextType, row.ctrlId, 0x100);
        EXPECT_EQ(KavroHandleContextSensitiveHelp(device.Object(), row.nullTable ? nullptr : table,
                                                  &info),
                  0)
            << row.name;
        EXPECT_TRUE(local.CallsNamed("CoInitialize").empty()) << row.name;
        // The defaults must point back to the fixture's objects before local and state go out of
        // scope, or they would dangle. EXPECT checks above, unlike ASSERT, do not leave the loop
        // early and skip this.
        platform::SetDefaultPlatform(&fake);
        SetDefaultProcessState(&State());
    }
    // In none of the seven rows was the device asked for its identifier: the table and the control
    // are checked first.
    EXPECT_EQ(device.Calls(), 0);
    EXPECT_EQ(KavroHandleContextSensitiveHelp(device.Object(), table, nullptr), 0);
}

// Two labels name each other as the next window, so the walk finds neither a control nor an end.
// It has to give up by itself and fall back to the label's own ID, which maps to link 12;
// returning at all is half of the check.
TEST_F(ContextHelpTest, LoopingSiblingChainEnds) {
    fake.SetNextWindow(H(0x100), H(0x101));
    fake.SetNextWindow(H(0x101), H(0x100));
    fake.SetControlId(H(0x100), 65535);
    fake.SetControlId(H(0x101), 65535);
    fake.IgnoreCalls({"GetWindow", "GetDlgCtrlID"});
    const KAVRO_HELPENTRY table[] = {{65535, 12}, {0, 0}};
    HELPINFO info = Help(1, 65535, 0x100);
    EXPECT_EQ(KavroHandleContextSensitiveHelp(device.Object(), table, &info), 1);
}

}  // namespace
}  // namespace kavro::testing
