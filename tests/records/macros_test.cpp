// ExpandMacro: every name, both stages, the service keys and devices asked, and the sizes of
// the system values.
#include <gtest/gtest.h>

#include "records/link_codes.h"
#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// Checks what CLinkRequest::ExpandMacro returns for a macro name, against a scripted platform and
// device service. SetUp gives the fake a device, its service values and the system texts; each
// test then arranges its own condition and asks for names. The values come from three places: the
// device service, fields of the request itself, and system calls such as GetSystemDirectoryA. The
// tests compare the returned text, the recorded calls and the error boxes, and those boxes need
// DebugOn before the first report, because the flag is read once per process state.
class MacrosTest : public CoreTest {
protected:
    void SetUp() override {
        request = MakeRequest();
        // The request owns this string from here on: a test that replaces it has to free the old
        // one first.
        request->m_bstrDeviceId = fake.SysAllocString(U16(kDevice).c_str());
        request->m_strLinkKey = "57";
        fake.SetServiceValue(kDevice, "$ProgramDir$", "C:\\Program Files\\App\\Bin");
        fake.SetServiceValue(kDevice, "$UninstallDir$", "C:\\Program Files\\App\\Bin");
        fake.SetServiceValue(kDevice, "$HelpDir$", "C:\\Help");
        fake.SetServiceValue(kDevice, "$DefLangAbbrev$", "ENU");
        fake.SetServiceValue(kDevice, "$TourDir$", "C:\\Tours\\M100");
        fake.SetServiceValue(kDevice, "$SoftwareUpdateDir$", "C:\\Update");
        fake.SetServiceValue(kDevice, "$TargetDir$", "C:\\Target");
        fake.SetDateText("22.12.2026");
        fake.SetTimeText("10:30");
        fake.SetUserName("jdoe");
        // 16 GiB is 2 to the 34th, so its low 32 bits are all zero and a value cut to 32 bits
        // would expand to 0.
        fake.SetTotalPhys(17179869184ull);
    }
    // Declared in the derived fixture, the request is destroyed before the members of CoreTest.
    std::unique_ptr<CLinkRequest> request;
};

// In the installmdir test, name holds the path the service returns instead of a macro name.
struct MacroRow {
    std::string name;
    std::string value;
};

// Every name the expander knows, in the order of its table, with its value in the fixture.
const MacroRow kKnownNames[] = {
    {"programdir", "C:\\Program Files\\App\\Bin"},
    {"installdir", "C:\\Program Files\\App\\Bin"},
    {"installmdir", "C:\\Program Files\\App"},
    {"installroot", "C:\\Program Files\\App\\Bin"},
    {"rootdir", ""},
    {"helpdir", "C:\\Help"},
    {"winsysdir", "C:\\Windows\\system32"},
    {"windir", "C:\\Windows"},
    {"lang", "ENU"},
    {"language", "ENU"},
    {"tourdir", "C:\\Tours\\M100"},
    {"SoftwareUpdateDir", "C:\\Update"},
    {"targetdir", "C:\\Target"},
    {"contextid", "#Tarnwick#M100"},
    {"linkid", "57"},
    {"date", "22.12.2026"},
    {"time", "10:30"},
    {"username", "jdoe"},
    {"cpu", "Pentium/Pentium Pro/Pentium II or compatible"},
    {"ram", "17179869184"},  // above 4 GiB: unsigned 64-bit
};

TEST_F(MacrosTest, EveryNameGivesItsValue) {
    // The match is exact on the spelling of the table, mixed case included: SoftwareUpdateDir is
    // known, softwareupdatedir gives the empty text.
    const MacroRow unknown[] = {
        {"HelpDir", ""},  // case counts
        {"HELPDIR", ""},
        {"softwareupdatedir", ""},
        {"nosuch", ""},
        {"", ""},
    };
    for (const MacroRow& row : kKnownNames) EXPECT_EQ(request->ExpandMacro(row.name), row.value) << row.name;
    for (const MacroRow& row : unknown) EXPECT_EQ(request->ExpandMacro(row.name), row.value) << row.name;
}

// The table that lint and the tool's session read is the expander's own: every name of it is
// known (none is reported), and it holds the names above in their order.
TEST_F(MacrosTest, TheNameTableIsTheOneTheExpanderKnows) {
    // With reporting off no box appears at all, and the empty list expected below would hold for
    // unknown names too.
    DebugOn();
    std::vector<std::string> names, tested;
    for (const MacroName& entry : kMacroNames) {
        request->ExpandMacro(std::string(entry.name));
        names.emplace_back(entry.name);
    }
    EXPECT_EQ(Bodies(), std::vector<std::string>{});
    for (const MacroRow& row : kKnownNames) tested.push_back(row.name);
    // Comparing whole vectors fixes spelling, order and count together, so a name added to
    // kMacroNames needs its row at the same position in kKnownNames.
    EXPECT_EQ(names, tested);
}

TEST_F(MacrosTest, ServiceNamesSelectTheRequestDeviceAndAskTheirKey) {
    // Creating the request has already made platform calls; the exact list below has to start with
    // the expansion.
    fake.ClearCalls();
    request->ExpandMacro("installmdir");
    // Two references are taken, one by CoCreateInstance and one by AddRef, so two Releases must
    // follow. The key asked is $UninstallDir$, although the macro is installmdir.
    const std::vector<std::string> calls = {
        "CoCreateInstance({68961B23-E3E2-4D7C-9072-6363436C1B25}, null, 5, "
        "{544F2668-6F5D-4FA6-B335-A913527A4261})",
        "Service.AddRef()",
        "Service.GetDeviceValue(#Tarnwick#M100, $UninstallDir$)",
        "Service.Release()",
        "Service.Release()",
    };
    EXPECT_EQ(CallsWithoutStrings(), calls);
    EXPECT_EQ(fake.LiveStrings(), 1);  // the request's identifier alone
}

TEST_F(MacrosTest, EmptyIdentifierAsksAboutTheServiceCurrentDevice) {
    // The field is a plain BSTR: overwriting it without this call would leave the old string
    // allocated.
    fake.SysFreeString(request->m_bstrDeviceId);
    request->m_bstrDeviceId = fake.SysAllocString(u"");
    fake.SetCurrentDevice("Tarnwick#M100");
    EXPECT_EQ(request->ExpandMacro("helpdir"), "C:\\Help");
    EXPECT_EQ(request->ExpandMacro("contextid"), "");  // the request's own, empty
}

TEST_F(MacrosTest, InstallmdirCutsBeforeTheLastBackslash) {
    const MacroRow rows[] = {
        {"C:\\Program Files\\App\\Bin", "C:\\Program Files\\App"},
        {"C:\\Program Files\\App\\", "C:\\Program Files\\App"},
        {"NoBackslash", ""},
    };
    for (const MacroRow& row : rows) {
        fake.SetServiceValue(kDevice, "$UninstallDir$", row.name);
        EXPECT_EQ(request->ExpandMacro("installmdir"), row.value) << row.name;
    }
}

TEST_F(MacrosTest, OnlyNamesNoStageKnowsAreReported) {
    DebugOn();
    // rootdir and nosuch both expand to empty text, but rootdir is in the table, so an empty
    // result alone does not cause a report.
    for (const char* name : {"rootdir", "date", "helpdir", "nosuch", "HelpDir"}) request->ExpandMacro(name);
    const std::vector<std::string> bodies = {
        "Macro nosuch is unknown or was expanded to a null string.",
        "Macro HelpDir is unknown or was expanded to a null string.",
    };
    EXPECT_EQ(Bodies(), bodies);
}

TEST_F(MacrosTest, RootdirIsReportedOnceByTheFieldReader) {
    DebugOn();
    // The record itself holds two backslashes, which the field reader turns into one. The expander
    // stays silent about rootdir; GetField finds the empty value, puts MACRO_ERROR in its place
    // and makes the report.
    request->m_strRecord = "%rootdir%\\\\x,SE";
    EXPECT_EQ(request->GetField(1), "MACRO_ERROR\\x");
    const std::vector<std::string> bodies = {"Macro rootdir is unknown or was expanded to a null string."};
    EXPECT_EQ(Bodies(), bodies);
}

TEST_F(MacrosTest, UnreachableServiceLeavesOnlyServiceNamesEmpty) {
    // Service names lose their value without the service; contextid and linkid come from the
    // request's own fields and the others from system calls, so they must still answer.
    fake.SetServiceRegistered(false);
    const MacroRow rows[] = {
        {"helpdir", ""},       {"installdir", ""},    {"lang", ""},
        {"winsysdir", "C:\\Windows\\system32"}, {"windir", "C:\\Windows"},
        {"contextid", "#Tarnwick#M100"},        {"linkid", "57"},
        {"username", "jdoe"},  {"ram", "17179869184"},
    };
    for (const MacroRow& row : rows) EXPECT_EQ(request->ExpandMacro(row.name), row.value) << row.name;
}

struct FailRow {
    const char* macro;
    const char* failingCall;
};

TEST_F(MacrosTest, AFailingSourceGivesTheEmptyValue) {
    // helpdir appears twice because the service can fail at two points, when the object is created
    // and when the value is asked.
    const FailRow rows[] = {
        {"helpdir", "Service.GetDeviceValue"}, {"helpdir", "CoCreateInstance"},
        {"winsysdir", "GetSystemDirectoryA"},  {"windir", "GetWindowsDirectoryA"},
        {"date", "GetDateFormatA"},            {"time", "GetTimeFormatA"},
        {"username", "GetUserNameA"},          {"ram", "GlobalMemoryStatusEx"},
    };
    DebugOn();
    for (const FailRow& row : rows) {
        // Each row needs its own platform and state, so that neither the failing call nor the
        // debug flag already read carries over to the next.
        CFakePlatform local;
        CProcessState state(local);
        local.SetServiceValue(kDevice, "$HelpDir$", "C:\\Help");
        local.SetRegistryDword(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug", 1);
        local.FailCall(row.failingCall);
        {
            // The inner scope destroys the request before the counts below, so its identifier is
            // freed and zero live strings is the right expectation, not one.
            CLinkRequest local_request(local, state);
            local_request.m_bstrDeviceId = local.SysAllocString(U16(kDevice).c_str());
            EXPECT_EQ(local_request.ExpandMacro(row.macro), "") << row.macro << " " << row.failingCall;
        }
        EXPECT_TRUE(local.MessageBoxes().empty()) << row.macro;  // known names are not reported
        EXPECT_EQ(local.LiveStrings(), 0) << row.macro;
        EXPECT_EQ(local.ServiceReferences(), 0) << row.macro;
    }
}

TEST_F(MacrosTest, SystemValuesAreReadInBuffersSizedToThem) {
    // 3 characters of "D:\" and 300 of the name make 303, and the terminating null brings the
    // buffer to 304.
    const std::string longDir = "D:\\" + std::string(300, 's');
    const std::string longName = std::string(280, 'u');
    const std::string longDate = std::string(270, 'd');
    fake.SetSystemDirectory(longDir);
    fake.SetWindowsDirectory(longDir + "w");
    fake.SetUserName(longName);
    fake.SetDateText(longDate);
    EXPECT_EQ(request->ExpandMacro("winsysdir"), longDir);
    EXPECT_EQ(request->ExpandMacro("windir"), longDir + "w");
    EXPECT_EQ(request->ExpandMacro("username"), longName);
    EXPECT_EQ(request->ExpandMacro("date"), longDate);
    // When 260 bytes are too few, GetSystemDirectoryA itself returns the size needed, so the
    // second call already fits.
    const std::vector<std::string> sized = {"GetSystemDirectoryA(260)", "GetSystemDirectoryA(304)"};
    EXPECT_EQ(fake.CallsNamed("GetSystemDirectoryA"), sized);
    const std::vector<std::string> user = {"GetUserNameA(260)", "GetUserNameA(281)"};
    EXPECT_EQ(fake.CallsNamed("GetUserNameA"), user);
    // GetDateFormatA does not return the needed size when the buffer is too small. A call with
    // size 0 asks for it in between: 270 characters and the null give 271.
    const std::vector<std::string> date = {
        "GetDateFormatA(2048, 2147483648, null, 260)",
        "GetDateFormatA(2048, 2147483648, null, 0)",
        "GetDateFormatA(2048, 2147483648, null, 271)",
    };
    EXPECT_EQ(fake.CallsNamed("GetDateFormatA"), date);
}

TEST_F(MacrosTest, DateAndTimeUseTheSystemLocaleWithoutUserOverrides) {
    fake.ClearCalls();
    request->ExpandMacro("time");
    // 2048 is LOCALE_SYSTEM_DEFAULT and 2147483648 is LOCALE_NOUSEROVERRIDE, so the text does not
    // depend on the user's own format settings. A short time fits the first buffer and needs no
    // second call.
    const std::vector<std::string> calls = {"GetLocalTime()",
                                            "GetTimeFormatA(2048, 2147483648, null, 260)"};
    EXPECT_EQ(CallsWithoutStrings(), calls);  // the client never reaches the service
}

TEST_F(MacrosTest, ProcessorTextsByType) {
    const std::pair<platform::DWORD, std::string> rows[] = {
        {386, "386 or compatible"},
        {486, "486 or compatible"},
        {586, "Pentium/Pentium Pro/Pentium II or compatible"},
        {8664, "Unknown processor type"},
        {0, "Unknown processor type"},
    };
    // The type is asked anew at each expansion, so one request can serve all rows. Any number
    // without a text of its own, 8664 included, gets the unknown text.
    for (const auto& [type, text] : rows) {
        fake.SetProcessorType(type);
        EXPECT_EQ(request->ExpandMacro("cpu"), text) << type;
    }
}

TEST_F(MacrosTest, RamAsksTheSixtyFourBitStatus) {
    fake.SetTotalPhys(3221225472ull);  // 3 GiB: negative as a signed 32-bit number
    EXPECT_EQ(request->ExpandMacro("ram"), "3221225472");
    // 64 is the size of MEMORYSTATUSEX, which the caller must store in dwLength before the call.
    EXPECT_EQ(fake.CallsNamed("GlobalMemoryStatusEx").at(0), "GlobalMemoryStatusEx(64)");
}

TEST_F(MacrosTest, EveryCallMakesAndDestroysItsOwnClient) {
    // Three expansions of lang reach the service and create three objects. cpu also gets a client,
    // with its lock, but creates no object: 1 state lock and 4 client locks make the 5 below, and
    // only the state's is still live.
    for (int i = 0; i < 3; ++i) request->ExpandMacro("lang");
    request->ExpandMacro("cpu");
    EXPECT_EQ(fake.ServiceObjectsCreated(), 3);
    EXPECT_EQ(fake.ServiceReferences(), 0);
    EXPECT_EQ(fake.CallsNamed("InitializeCriticalSection").size(), 5u);  // state + 4 clients
    EXPECT_EQ(fake.LiveLocks(), 1);
}

}  // namespace
}  // namespace kavro::testing
