// ReportError: the debug flag read once per process, the layout of the box, and the detail
// inserted as plain text.
#include <gtest/gtest.h>

#include "resources/messages.h"
#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// Checks when CLinkRequest::ReportError shows a message box and what text it holds. The decision
// comes from the registry value Debug, read at the first report and then kept in the process state
// that all requests share. Tests that vary the setting therefore build their own platform and
// state for each row, and the others call DebugOn before the first report. The text is made of the
// link ID, the device identifier and a stored message, into which the request's error detail is
// inserted.
class ReportErrorTest : public CoreTest {};

TEST_F(ReportErrorTest, ShowsLinkContextAndMessageInOneBox) {
    DebugOn();
    auto request = MakeRequest();
    request->m_nLinkId = 57;
    request->m_bstrDeviceId = fake.SysAllocString(U16(kDevice).c_str());
    request->m_strErrorDetail = "C:\\Help\\RF.hlp";
    request->ReportError(IDS_WH_FAILURE);
    ASSERT_EQ(fake.MessageBoxes().size(), 1u);
    EXPECT_EQ(fake.MessageBoxes()[0].caption, "KAVRO Link Error");
    // Two blanks follow "Link ID:" and an empty line separates the parts. The detail takes the
    // place of %s inside the message's own parentheses.
    EXPECT_EQ(fake.MessageBoxes()[0].text,
              "(Link ID:  57)\n\n(Context ID: #Tarnwick#M100)\n\nWH link failure (C:\\Help\\RF.hlp)");
    // The last argument, 16, is MB_ICONERROR.
    EXPECT_EQ(fake.CallsNamed("MessageBoxA").at(0),
              "MessageBoxA(null, (Link ID:  57)\n\n(Context ID: #Tarnwick#M100)\n\nWH link failure "
              "(C:\\Help\\RF.hlp), KAVRO Link Error, 16)");
    EXPECT_EQ(request->m_strErrorDetail, "C:\\Help\\RF.hlp");  // kept after the report
}

TEST_F(ReportErrorTest, ReadsTheFlagOnceAsFourRawBytes) {
    DebugOn();
    auto request = MakeRequest();
    fake.ClearCalls();
    request->ReportError(IDS_NONEXISTENT_LINK);
    request->ReportError(IDS_NONEXISTENT_LINK);
    // 0x80000002 is HKEY_LOCAL_MACHINE, 1 is KEY_QUERY_VALUE and 4 is the size of the buffer
    // offered. Two reports share this one open, read and close.
    const std::vector<std::string> registry = {
        "RegOpenKeyExA(0x80000002, Software\\Tarnwick\\Vistane\\Kavro, 0, 1)",
        "RegQueryValueExA(0x1001, Debug, 4)",
        "RegCloseKey(0x1001)",
    };
    std::vector<std::string> got;
    // Only registry calls matter here; the message boxes are in the same log.
    for (const std::string& line : fake.Calls())
        if (line.rfind("Reg", 0) == 0) got.push_back(line);
    EXPECT_EQ(got, registry);
    EXPECT_EQ(fake.MessageBoxes().size(), 2u);
}

// Empty data means that no value is written, so addKey alone describes a key that exists without
// its value.
struct FlagRow {
    const char* name;
    bool addKey;
    platform::DWORD type;
    std::vector<platform::BYTE> data;
    bool shows;
};

TEST_F(ReportErrorTest, OnlyDataReadingAsOneTurnsReportingOn) {
    // The stored type plays no part, only the bytes do. They land in a 4-byte integer that starts
    // at zero: a single byte 1 therefore reads as 1, the text "1" as 0x31, which is 49, and five
    // bytes are refused. The result must be exactly 1, so 2 leaves reporting off.
    const FlagRow rows[] = {
        {"no key", false, 0, {}, false},
        {"key without value", true, 0, {}, false},
        {"dword 1", true, platform::kREG_DWORD, {1, 0, 0, 0}, true},
        {"dword 2", true, platform::kREG_DWORD, {2, 0, 0, 0}, false},
        {"string 1", true, platform::kREG_SZ, {'1', 0}, false},            // reads as 49
        {"one byte 1", true, platform::kREG_BINARY, {1}, true},            // into the zeroed flag
        {"five bytes", true, platform::kREG_BINARY, {1, 0, 0, 0, 0}, false},  // does not fit
    };
    for (const FlagRow& row : rows) {
        // The flag is kept in the state, so with a shared one the first row would decide all the
        // others.
        CFakePlatform local;
        CProcessState state(local);
        if (row.addKey) local.AddRegistryKey(platform::kHKEY_LOCAL_MACHINE, kSettingsKey);
        if (!row.data.empty())
            local.SetRegistryValue(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug", row.type,
                                   row.data);
        {
            CLinkRequest request(local, state);
            request.ReportError(IDS_NONEXISTENT_LINK);
        }
        EXPECT_EQ(local.MessageBoxes().size(), row.shows ? 1u : 0u) << row.name;
    }
}

TEST_F(ReportErrorTest, SettingSwitchedOnLaterIsNotSeen) {
    auto request = MakeRequest();
    // This report reads the setting while it is absent and stores 0, so off is remembered just as
    // on would be.
    request->ReportError(IDS_NONEXISTENT_LINK);
    DebugOn();
    request->ReportError(IDS_NONEXISTENT_LINK);
    // A new request does not read again, because the flag belongs to the process state and not to
    // the request.
    auto another = MakeRequest();
    another->ReportError(IDS_NONEXISTENT_LINK);
    EXPECT_TRUE(fake.MessageBoxes().empty());
    // Once per process: the own view, and the other one where there is one.
    EXPECT_EQ(fake.CallsNamed("RegOpenKeyExA").size(),
              platform::kKEY_WOW64_OTHER_VIEW != 0 ? 2u : 1u);
    EXPECT_EQ(State().m_nDebugFlag.load(), 0);
}

// The flag in the registry views of 64-bit Windows: the own view's value when it has one,
// else the other view's; a value the own view holds, even one that does not fit, ends the
// search there. Where the registry has a single view, the other view is never asked.
enum class OtherView { kNothing, kKeyOnly, kValue };
// shows is what the user sees; asksOther tells whether the lookup has to go on after the own view,
// on builds that have another one.
struct ViewRow {
    const char* name;
    bool ownKey;
    std::vector<platform::BYTE> own;  // the own view's Debug, empty for none
    OtherView other;
    platform::DWORD otherValue;  // the other view's Debug, with kValue
    bool shows;
    bool asksOther;
};

TEST_F(ReportErrorTest, FlagIsLookedUpInTheOwnViewThenInTheOther) {
    constexpr platform::REGSAM kOther = platform::kKEY_WOW64_OTHER_VIEW;
    // The constant is 0 on builds with a single view. The rows that depend on the other view then
    // expect no box, and no second open is expected.
    const bool hasOther = kOther != 0;
    // In the second row a stored 0 counts as an answer and hides the 1 in the other view. A key
    // that lacks the value is no answer, so the search goes on just as it does without the key.
    const ViewRow rows[] = {
        {"own 1", true, {1, 0, 0, 0}, OtherView::kValue, 0, true, false},
        {"own 0 wins over other 1", true, {0, 0, 0, 0}, OtherView::kValue, 1, false, false},
        {"own too long ends the search", true, {1, 0, 0, 0, 0}, OtherView::kValue, 1, false, false},
        {"no own key, other 1", false, {}, OtherView::kValue, 1, hasOther, true},
        {"own key without value, other 1", true, {}, OtherView::kValue, 1, hasOther, true},
        {"no own key, other key without value", false, {}, OtherView::kKeyOnly, 0, false, true},
        {"neither", false, {}, OtherView::kNothing, 0, false, true},
    };
    // Common to both opens; the access mask that completes the line tells the views apart.
    const std::string open = "RegOpenKeyExA(0x80000002, Software\\Tarnwick\\Vistane\\Kavro, 0, ";
    for (const ViewRow& row : rows) {
        CFakePlatform local;
        CProcessState state(local);
        if (row.ownKey) local.AddRegistryKey(platform::kHKEY_LOCAL_MACHINE, kSettingsKey);
        // Written as binary so that a value of five bytes can be stored as well.
        if (!row.own.empty())
            local.SetRegistryValue(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug",
                                   platform::kREG_BINARY, row.own);
        if (row.other == OtherView::kValue)
            local.SetRegistryDwordInOtherView(platform::kHKEY_LOCAL_MACHINE, kSettingsKey,
                                              "Debug", row.otherValue);
        if (row.other == OtherView::kKeyOnly)
            local.AddRegistryKeyInOtherView(platform::kHKEY_LOCAL_MACHINE, kSettingsKey);
        {
            CLinkRequest request(local, state);
            request.ReportError(IDS_NONEXISTENT_LINK);
            // The second report gives the second box but must add no registry call, whichever view
            // supplied the flag.
            request.ReportError(IDS_NONEXISTENT_LINK);
        }
        EXPECT_EQ(local.MessageBoxes().size(), row.shows ? 2u : 0u) << row.name;
        std::vector<std::string> expected = {open + "1)"};
        if (row.asksOther && hasOther)
            expected.push_back(open + std::to_string(platform::kKEY_QUERY_VALUE | kOther) + ")");
        EXPECT_EQ(local.CallsNamed("RegOpenKeyExA"), expected) << row.name;
    }
}

// The value that marks the flag as unread can also be stored in the registry; it still
// means off, and it is still read only once.
TEST_F(ReportErrorTest, SettingReadingAsTheUnreadMarkIsReadOnceAndLeavesReportingOff) {
    // Kept as it was read, this value would look like a flag not read yet, and every later report
    // would go to the registry again.
    fake.SetRegistryDword(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug", 0xFFFFFFFFu);
    auto request = MakeRequest();
    request->ReportError(IDS_NONEXISTENT_LINK);
    request->ReportError(IDS_NONEXISTENT_LINK);
    auto another = MakeRequest();
    another->ReportError(IDS_NONEXISTENT_LINK);
    // One open even where there are two views: the own view holds a value, which ends the search.
    EXPECT_EQ(fake.CallsNamed("RegOpenKeyExA").size(), 1u);
    EXPECT_EQ(fake.CallsNamed("RegQueryValueExA").size(), 1u);
    EXPECT_TRUE(fake.MessageBoxes().empty());
}

TEST_F(ReportErrorTest, FailedKeyOpenLeavesReportingOff) {
    DebugOn();
    // The setting is 1 and readable apart from this, so the missing box comes from the failed open
    // alone.
    fake.FailCall("RegOpenKeyExA");
    auto request = MakeRequest();
    request->ReportError(IDS_NONEXISTENT_LINK);
    EXPECT_TRUE(fake.MessageBoxes().empty());
    // Without an open key there is no handle to query, so the read must not be tried.
    EXPECT_TRUE(fake.CallsNamed("RegQueryValueExA").empty());
}

TEST_F(ReportErrorTest, FailedValueReadLeavesReportingOffAndClosesTheKey) {
    DebugOn();
    fake.FailCall("RegQueryValueExA");
    auto request = MakeRequest();
    request->ReportError(IDS_NONEXISTENT_LINK);
    EXPECT_TRUE(fake.MessageBoxes().empty());
    // The key was opened before the read failed, so it still has to be closed, exactly once.
    EXPECT_EQ(fake.CallsNamed("RegCloseKey").size(), 1u);
}

struct BodyRow {
    int id;
    std::string detail;
    std::string body;
};

// The detail is never treated as a format string: %s and %d inside a path stay as they are and ask
// for no further arguments. The message decides whether the detail appears: without %s in it the
// detail is ignored, and with an empty detail the %s itself remains visible.
TEST_F(ReportErrorTest, DetailIsPlainTextAndAnEmptyOneLeavesTheMessageAsStored) {
    const BodyRow rows[] = {
        {IDS_MISSING_FILE, "C:\\Docs\\a%20b%s%d.txt", "Missing or invalid file C:\\Docs\\a%20b%s%d.txt."},
        {IDS_TOUR_FAILURE, "", "Couldn't open the tour for: %s."},  // %s shown as written
        {IDS_NONEXISTENT_LINK, "42", "Nonexistent or invalid link"},  // no %s: detail not shown
        {IDS_INVALID_DATABASE, "x", "Missing or invalid link database (x) "},  // trailing blank kept
        {IDS_INVALID_LINK_ID, "0", "Invalid link ID"},
    };
    DebugOn();
    auto request = MakeRequest();
    for (const BodyRow& row : rows) {
        // The request keeps its detail after a report, so each row has to set its own, the empty
        // one included.
        request->m_strErrorDetail = row.detail;
        request->ReportError(row.id);
    }
    std::vector<std::string> expected;
    // Collected in row order, the expected texts also show that every report gave exactly one box.
    for (const BodyRow& row : rows) expected.push_back(row.body);
    EXPECT_EQ(Bodies(), expected);
}

TEST_F(ReportErrorTest, NoDeviceAndLinkZeroAreShownEmptyAndZero) {
    DebugOn();
    auto request = MakeRequest();
    request->ReportError(IDS_INVALID_LINK_ID);
    ASSERT_EQ(fake.MessageBoxes().size(), 1u);
    // A null identifier gives empty text after "Context ID:", and both lines are still printed.
    EXPECT_EQ(fake.MessageBoxes()[0].text, "(Link ID:  0)\n\n(Context ID: )\n\nInvalid link ID");
}

TEST_F(ReportErrorTest, NegativeLinkIdIsSignedDecimal) {
    DebugOn();
    auto request = MakeRequest();
    request->m_nLinkId = -7;
    request->ReportError(IDS_NONEXISTENT_LINK);
    ASSERT_EQ(fake.MessageBoxes().size(), 1u);
    // The 16 characters are 11 up to the number, 2 for -7, the closing parenthesis and two line
    // feeds.
    EXPECT_EQ(fake.MessageBoxes()[0].text.substr(0, 16), "(Link ID:  -7)\n\n");
}

}  // namespace
}  // namespace kavro::testing
