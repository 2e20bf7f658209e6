// kavrolink.dll driven from the outside against the fixture help folder (setup_wine.sh):
// device information from kavrodevinfo.dll through COM, the link databases read by the
// system's profile reader, and the links carried out for real where that opens no window —
// TD (the test link library), WE and WX (the recording program) — and tested for WH, HH, SE,
// WL and TE. Reporting is off (Debug = 0), so no message box can appear.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/kavrolink_module.h"
#include "platform/win32/win32_test_support.h"
#include "support/program_record.h"

namespace kavro::testing::win32 {
namespace {

class KavroLinks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(KavroLinkModule(), nullptr)
            << "kavrolink.dll did not load from " << KavroLinkPath();
        m_strEntryRecord = FixturePath("work\\entry.txt");
        m_strProgramRecord = FixturePath("work\\program.txt");
        DeleteFileA(m_strEntryRecord.c_str());
        DeleteFileA(m_strProgramRecord.c_str());
        SetEnvironmentVariableA("KAVRO_ENTRY_RECORD", m_strEntryRecord.c_str());
        SetEnvironmentVariableA("KAVRO_PROGRAM_RECORD", m_strProgramRecord.c_str());
        m_strDirectory = CurrentDirectory();
    }
    void TearDown() override { SetCurrentDirectoryA(m_strDirectory.c_str()); }

    // The link library's record (program_record.h) on one line, or "(not called)".
    std::string EntryRecord() {
        std::string text;
        if (!ReadTextFile(m_strEntryRecord, &text)) return "(not called)";
        std::vector<CProgramRecord> const records = ParseRecords(text);
        return records.size() == 1 ? records[0].Line() : "(not one record) " + text;
    }
    // The one record of the recording program, once it has written it.
    CProgramRecord ProgramRecord() {
        std::string text;
        EXPECT_TRUE(WaitForFile(m_strProgramRecord, &text)) << "the program left no record";
        std::vector<CProgramRecord> const records = ParseRecords(text);
        EXPECT_EQ(records.size(), 1u) << text;
        return records.empty() ? CProgramRecord() : records[0];
    }

    std::string m_strEntryRecord;
    std::string m_strProgramRecord;
    std::string m_strDirectory;
};

const char kDevice[] = "#Tarnwick#M100";

TEST_F(KavroLinks, TestLinkOfEveryTypeAgainstTheFixture) {
    struct Row {
        int linkId;
        const char* device;
        int expected;
        const char* reason;
    } const rows[] = {
        {70, kDevice, 1, "WH: RF.hlp is in the help folder"},
        {71, kDevice, 0, "WH: TS.hlp is not"},
        {72, kDevice, 1, "HH: RF.chm is in the help folder"},
        {73, kDevice, 0, "HH: TK.chm is not"},
        {74, kDevice, 1, "SE: the fixture registered a program for .kvdoc"},
        {75, kDevice, 0, "SE: a type the system knows no program for"},
        {77, kDevice, 0, "SE: the document is missing"},
        {76, kDevice, 1, "WL: an address is never tested"},
        {80, kDevice, 1, "TE: the model's tour folder from $TourDir$"},
        {81, kDevice, 1, "TE: no $TourDir$ for M300; $TargetDir$\\M300\\tour"},
        {82, kDevice, 0, "TE: neither folder exists"},
        {57, kDevice, 1, "TD: the library file exists; it is not loaded"},
        {59, kDevice, 0, "TD: the library file is missing"},
        {60, kDevice, 1, "WE: the program exists"},
        {85, kDevice, 0, "an unknown type code"},
        {999, kDevice, 0, "no such link"},
        {57, "#Nowhere#M1", 0, "the service knows no help folder for the device"},
        {90, "#Tarnwick#M200", 1, "from the product database of M200"},
        {90, kDevice, 0, "M100 has no product database with link 90"},
        {57, nullptr, 1, "no identifier: the service's current device"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Kavro().PreLinkTestLink(row.linkId, row.device), row.expected)
            << row.linkId << ": " << row.reason;
        if (row.device == nullptr) continue;
        std::wstring const wide(row.device, row.device + std::strlen(row.device));
        CTestDevice device(wide.c_str());
        EXPECT_EQ(Kavro().PreLinkTestLinkEx(row.linkId, device.Object()), row.expected)
            << row.linkId << " (device object): " << row.reason;
        EXPECT_EQ(device.Calls(), 1);
        EXPECT_EQ(Kavro().ValidateLink(device.Object(), row.linkId), row.expected) << row.linkId;
    }
    EXPECT_EQ(EntryRecord(), "(not called)") << "a test must not load the link library";
}

TEST_F(KavroLinks, ANullDeviceObjectIsRefusedBeforeAnythingHappens) {
    EXPECT_EQ(Kavro().PreLinkTestLinkEx(57, nullptr), 0);
    EXPECT_EQ(Kavro().ValidateLink(nullptr, 57), 0);
}

TEST_F(KavroLinks, HelpTypesAndNames) {
    CTestDevice device(L"#Tarnwick#M100");
    EXPECT_EQ(Kavro().GetLinkHelpType(70, device.Object()), 1);  // RF
    EXPECT_EQ(Kavro().GetLinkHelpType(71, device.Object()), 2);  // TS: not checked to classify
    EXPECT_EQ(Kavro().GetLinkHelpType(999, device.Object()), 0);
    struct Row {
        const char* name;
        int id;
    } const names[] = {{"EntryPoint", 57}, {"entrypoint", 57}, {"Recorder", 60},
                       {"NoSuchName", 0},  {"", 0},            {nullptr, 0}};
    for (const Row& row : names) {
        EXPECT_EQ(Kavro().LookupLinkIDByName(row.name, device.Object()), row.id)
            << (row.name ? row.name : "(null)");
        EXPECT_EQ(Kavro().LookupLinkIDByNameEx(row.name, device.Object()), row.id)
            << (row.name ? row.name : "(null)");
    }
}

TEST_F(KavroLinks, EntryPointReceivesTheLinkAndTheDeviceAndItsResultComesBack) {
    EXPECT_EQ(Kavro().Link(57, kDevice, nullptr), 5);
    EXPECT_EQ(EntryRecord(), "link=57, id=bstr, length=14, text=#Tarnwick#M100");
    EXPECT_EQ(GetModuleHandleA("kavrotestlink.dll"), nullptr) << "unloaded after the call";

    DeleteFileA(m_strEntryRecord.c_str());
    CTestDevice device(L"#Tarnwick#M100#Lab");
    EXPECT_EQ(Kavro().LinkEx(57, device.Object(), nullptr), 5);
    EXPECT_EQ(EntryRecord(), "link=57, id=bstr, length=18, text=#Tarnwick#M100#Lab");

    DeleteFileA(m_strEntryRecord.c_str());
    EXPECT_EQ(Kavro().Link(57, nullptr, nullptr), 5);
    EXPECT_EQ(EntryRecord(), "link=57, id=bstr, length=0, text=")
        << "no identifier: an empty string, not null";

    DeleteFileA(m_strEntryRecord.c_str());
    EXPECT_EQ(Kavro().Link(90, "#Tarnwick#M200", nullptr), 5);
    EXPECT_EQ(EntryRecord(), "link=90, id=bstr, length=14, text=#Tarnwick#M200");
}

TEST_F(KavroLinks, EntryPointFailures) {
    EXPECT_EQ(Kavro().Link(58, kDevice, nullptr), 0);  // loads, but has no KAVROEntryPoint
    EXPECT_EQ(Kavro().Link(59, kDevice, nullptr), 0);  // missing file
    EXPECT_EQ(EntryRecord(), "(not called)");
}

TEST_F(KavroLinks, ProgramsStartWithTheirCommandLineInTheHelpFolder) {
    std::string const program = FixturePath("help\\kavro_record_args.exe");
    EXPECT_EQ(Kavro().Link(60, kDevice, nullptr), 1);
    CProgramRecord record = ProgramRecord();
    EXPECT_EQ(record.Value("cmdline"), "\"" + program + "\" alpha \"two words\" beta");
    EXPECT_EQ(record.Value("cwd"), FixturePath("help"));
    // The host's own current directory moved to the program's folder and stays there.
    EXPECT_STRCASEEQ(CurrentDirectory().c_str(), FixturePath("help").c_str());

    SetCurrentDirectoryA(m_strDirectory.c_str());
    DeleteFileA(m_strProgramRecord.c_str());
    EXPECT_EQ(Kavro().Link(61, kDevice, nullptr), 1);
    record = ProgramRecord();
    EXPECT_EQ(record.Value("cmdline"), "\"" + program + "\" ")
        << "WX: no arguments, the line ends with the blank";
    EXPECT_EQ(record.Value("cwd"), FixturePath("help"));
}

TEST_F(KavroLinks, ShellLinksOpenTheDocumentWithItsProgramInItsFolder) {
    // .kvdoc is registered to the recording program (setup_wine.sh).
    EXPECT_EQ(Kavro().Link(74, kDevice, nullptr), 1);
    CProgramRecord const record = ProgramRecord();
    EXPECT_NE(record.Value("cmdline").find("guide.kvdoc"), std::string::npos) << record.Line();
    EXPECT_EQ(record.Value("cwd"), FixturePath("help")) << record.Line();
    EXPECT_EQ(Kavro().Link(77, kDevice, nullptr), 0);  // the document is missing
}

TEST_F(KavroLinks, ContextHelpFindsTheControlAfterALabel) {
    // A hidden dialog-like window: a label without an ID, then an edit box with ID 120.
    HWND parent = CreateWindowExA(0, "STATIC", "dialog", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    HWND label = CreateWindowExA(0, "STATIC", "Name:", WS_CHILD, 0, 0, 5, 5, parent,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(0xFFFF)),
                                 nullptr, nullptr);
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 5, 5, 5, parent,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(120)), nullptr,
                                nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(edit, nullptr);
    CTestDevice device(L"#Tarnwick#M100");

    HELPINFO help{};
    help.cbSize = sizeof help;
    help.iContextType = HELPINFO_WINDOW;
    help.iCtrlId = 0xFFFF;
    help.hItemHandle = label;
    KAVRO_HELPENTRY const table[] = {{120, 57}, {0, 0}};
    EXPECT_EQ(Kavro().HandleContextSensitiveHelp(device.Object(), table, &help), 5);
    EXPECT_EQ(EntryRecord(), "link=57, id=bstr, length=14, text=#Tarnwick#M100");

    DeleteFileA(m_strEntryRecord.c_str());
    KAVRO_HELPENTRY const noLink[] = {{120, 0}, {120, 57}, {0, 0}};
    EXPECT_EQ(Kavro().HandleContextSensitiveHelp(device.Object(), noLink, &help), 0);
    help.iContextType = HELPINFO_MENUITEM;
    EXPECT_EQ(Kavro().HandleContextSensitiveHelp(device.Object(), table, &help), 0);
    EXPECT_EQ(EntryRecord(), "(not called)");

    EXPECT_EQ(Kavro().HandleHelpButton(parent, device.Object(), 57), 5);
    DestroyWindow(parent);
}

}  // namespace
}  // namespace kavro::testing::win32
