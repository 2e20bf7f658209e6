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

// ---- context help in a real dialog ---------------------------------------------------------

// A dialog template in memory, as a resource compiler lays one out: the header, then each
// item on a 4-byte boundary with its class as an atom and its text.
class CDialogTemplate {
public:
    CDialogTemplate(int items, const wchar_t* title) {
        Dword(WS_POPUP | WS_CAPTION);
        Dword(0);
        Word(static_cast<WORD>(items));
        for (int i = 0; i < 4; ++i) Word(static_cast<WORD>(i < 2 ? 0 : 100));
        Word(0);  // no menu
        Word(0);  // the standard dialog class
        Text(title);
    }
    void Item(DWORD style, short y, WORD id, WORD classAtom, const wchar_t* text) {
        if (m_words.size() % 2 != 0) Word(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (short v : {short{4}, y, short{60}, short{12}}) Word(static_cast<WORD>(v));
        Word(id);
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0);  // no creation data
    }
    const DLGTEMPLATE* Data() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void Word(WORD value) { m_words.push_back(value); }
    void Dword(DWORD value) {
        Word(static_cast<WORD>(value & 0xFFFF));
        Word(static_cast<WORD>(value >> 16));
    }
    void Text(const wchar_t* text) {
        for (; *text != L'\0'; ++text) Word(static_cast<WORD>(*text));
        Word(0);
    }
    std::vector<WORD> m_words;
};

constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kNameEditId = 120;

// What the dialog's procedure keeps in its user long (DWLP_USER, as wide as a pointer): the
// caller's device object and help table, and what the last help request gave.
struct HelpDialogContext {
    void* pDevice;
    const KAVRO_HELPENTRY* pTable;
    int nHelpRequests;
    int nResult;
    HANDLE hItem;
    int nCtrlId;
};

// The dialog procedure of an application: WM_HELP from any control reaches it (a control's
// default procedure hands the message to its parent) and goes to the library with the
// system's HELPINFO as it came.
INT_PTR CALLBACK HelpDialogProc(HWND dialog, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    if (message == WM_HELP) {
        auto* context = reinterpret_cast<HelpDialogContext*>(GetWindowLongPtrA(dialog, DWLP_USER));
        auto* help = reinterpret_cast<HELPINFO*>(lParam);
        if (context == nullptr || help == nullptr) return FALSE;
        ++context->nHelpRequests;
        context->hItem = help->hItemHandle;
        context->nCtrlId = help->iCtrlId;
        context->nResult = Kavro().HandleContextSensitiveHelp(context->pDevice, context->pTable, help);
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    return FALSE;
}

// The HELPINFO that the system builds for F1 on a control, sent to that control.
void AskHelpFor(HWND control) {
    HELPINFO help{};
    help.cbSize = sizeof help;
    help.iContextType = HELPINFO_WINDOW;
    help.iCtrlId = GetDlgCtrlID(control);
    help.hItemHandle = control;
    help.dwContextId = static_cast<DWORD_PTR>(GetWindowContextHelpId(control));
    SendMessageA(control, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
}

TEST_F(KavroLinks, ContextHelpInADialogReachesTheLinkOfTheControl) {
    static_assert(sizeof(LONG_PTR) == sizeof(void*), "window longs hold pointers whole");
    CDialogTemplate dialogTemplate(3, L"Kavro help");
    dialogTemplate.Item(SS_LEFT, 4, 0xFFFF, kStaticAtom, L"Name:");  // IDC_STATIC
    dialogTemplate.Item(ES_LEFT | WS_BORDER | WS_TABSTOP, 20, kNameEditId, kEditAtom, L"");
    dialogTemplate.Item(BS_PUSHBUTTON | WS_TABSTOP, 40, IDOK, kButtonAtom, L"OK");
    CTestDevice device(L"#Tarnwick#M100");
    KAVRO_HELPENTRY const table[] = {{IDOK, 0}, {kNameEditId, 57}, {0, 0}};
    HelpDialogContext context{device.Object(), table, 0, -1, nullptr, 0};
    HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dialogTemplate.Data(),
                                             nullptr, HelpDialogProc,
                                             reinterpret_cast<LPARAM>(&context));
    ASSERT_NE(dialog, nullptr) << GetLastError();
    EXPECT_EQ(reinterpret_cast<HelpDialogContext*>(GetWindowLongPtrA(dialog, DWLP_USER)), &context);
    HWND edit = GetDlgItem(dialog, kNameEditId);
    HWND label = GetWindow(dialog, GW_CHILD);  // the first control in window order
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(GetDlgCtrlID(label), 0xFFFF);

    // F1 on the edit box: its link, with the caller's device.
    AskHelpFor(edit);
    EXPECT_EQ(context.nHelpRequests, 1);
    EXPECT_EQ(context.hItem, edit);
    EXPECT_EQ(context.nCtrlId, kNameEditId);
    EXPECT_EQ(context.nResult, 5);
    EXPECT_EQ(EntryRecord(), "link=57, id=bstr, length=14, text=#Tarnwick#M100");

    // F1 on the label: the control after it.
    DeleteFileA(m_strEntryRecord.c_str());
    AskHelpFor(label);
    EXPECT_EQ(context.nHelpRequests, 2);
    EXPECT_EQ(context.hItem, label);
    EXPECT_EQ(context.nResult, 5);
    EXPECT_EQ(EntryRecord(), "link=57, id=bstr, length=14, text=#Tarnwick#M100");

    // F1 on the button, whose entry has no link: nothing opens.
    DeleteFileA(m_strEntryRecord.c_str());
    AskHelpFor(GetDlgItem(dialog, IDOK));
    EXPECT_EQ(context.nHelpRequests, 3);
    EXPECT_EQ(context.nResult, 0);
    EXPECT_EQ(EntryRecord(), "(not called)");

    // The Help button route with the dialog as the owner window.
    EXPECT_EQ(Kavro().HandleHelpButton(dialog, device.Object(), 57), 5);
    EXPECT_TRUE(DestroyWindow(dialog));
}

}  // namespace
}  // namespace kavro::testing::win32
