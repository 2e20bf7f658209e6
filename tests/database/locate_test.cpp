// LocateDatabases, FetchHelpDir and FetchProductDb: the help directory, the primary database,
// the Products walk and the messages of each failure in their order.
#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// The fake's log line for one creation of the service. It is compared as a whole, so a change to
// the class, the interface or another argument makes the call list below differ.
const char* const kCreate =
    "CoCreateInstance({68961B23-E3E2-4D7C-9072-6363436C1B25}, null, 5, "
    "{544F2668-6F5D-4FA6-B335-A913527A4261})";

// These texts are compared exactly with the part of a message box after its last blank line.
// kNoDatabaseDir covers two cases: a help directory that could not be located, and a product name
// that is missing or empty.
const std::string kNoHelpDir = "Unknown or couldn't get help directory from device information.";
const std::string kNoProductDb =
    "Unknown or couldn't get product database registry information from device information.";
const std::string kNoDatabaseDir =
    "Unknown or could't get KAVRO database directory from device information.";

class LocateTest : public CoreTest {
protected:
    // The messages are part of what is checked, so debug mode is on for the fixture's platform. A
    // test that builds its own CFakePlatform gets nothing from this and has to set the Debug
    // registry value itself before it compares messages.
    void SetUp() override { DebugOn(); }
};

// Pins the whole successful path, so a reordered, added or dropped call fails here even when the
// located paths stay right.
TEST_F(LocateTest, FindsTheDatabasesWithTheseCalls) {
    ScriptDevice();
    fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "zvokav08.def");
    {
        // The request gets a scope of its own so that the counts after it show what its destructor
        // left, not what it still holds.
        auto request = MakeRequest();
        fake.ClearCalls();
        EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 1);
        EXPECT_EQ(request->m_strDatabase, kPrimaryDb);
        EXPECT_EQ(request->m_strProductDatabase, "C:\\Help\\zvokav08.def");
        EXPECT_EQ(request->m_strHelpDir, kHelpDir);
        EXPECT_EQ(U8(request->m_bstrHelpDir), kHelpDir);
        EXPECT_EQ(U8(request->m_bstrModelId), "M100");
        // There is no Products section, so the read of key 1 returns its default. The walk leaves
        // that text in m_strRecord, and the product name stays the one the service gave.
        EXPECT_EQ(request->m_strRecord, "KeyNotFound!");
        EXPECT_EQ(request->m_bCheckingDir, 0);
        // Three clients each create the service. The first Release after a query gives back the
        // reference taken for that query, and the second is the client ending. The locating client
        // has only one in its group because it outlives the file checks and the Products read.
        const std::vector<std::string> calls = {
            // FetchHelpDir: its own client, the identifier as given
            kCreate, "Service.AddRef()", "Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)",
            "Service.Release()", "Service.Release()",
            // the located help directory
            kCreate, "Service.AddRef()", "Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)",
            "Service.Release()",
            // FetchProductDb
            kCreate, "Service.AddRef()",
            "Service.GetDeviceValue(#Tarnwick#M100, $Kavro_Product_DB$)", "Service.Release()",
            "Service.Release()",
            "FindFile(C:\\Help)", "FindFile(C:\\Help\\zvqkav10.kdb)",
            "FindFile(C:\\Help\\zvqkav10.kdb)",
            "GetPrivateProfileStringA(Products, 1, KeyNotFound!, 260, C:\\Help\\zvqkav10.kdb)",
            "Service.Release()",  // the locating client ends last
        };
        EXPECT_EQ(CallsWithoutStrings(), calls);
        EXPECT_TRUE(fake.MessageBoxes().empty());
    }
    EXPECT_EQ(fake.LiveStrings(), 1);  // the fixture's identifier
    EXPECT_EQ(fake.ServiceReferences(), 0);
    EXPECT_EQ(fake.ComInitBalance(), 0);
    // The remaining lock belongs to none of the three clients, so each has deleted its own.
    EXPECT_EQ(fake.LiveLocks(), 1);
}

// One Products section and what the walk makes of it. The read count includes the final read that
// finds no key.
struct ProductRow {
    const char* name;
    std::string device;
    std::vector<std::pair<std::string, std::string>> products;
    std::string productDb;  // "" when none
    int reads;              // Products entries read
};

// The walk reads keys 1, 2, 3 and so on until a key is missing or field 1 of a record equals the
// model. A match makes the product database "zvokav08." plus field 2 in the help directory, in
// place of the service's name; without a match that name stays.
TEST_F(LocateTest, ProductsWalkTakesTheFirstMatchingModel) {
    const std::string dflt = "C:\\Help\\zvokav08.def";
    // In the first row key 1 holds M200, key 2 matches and key 3 is not read: two reads, suffix b.
    // In the gap row the missing key 2 ends the walk before the matching key 3. Case and a blank
    // before the comma both count in the comparison. "#Tarnwick" has no second part, so its model
    // is empty and equals the empty field 1 of ",b".
    const ProductRow rows[] = {
        {"first match", kDevice, {{"1", "M200,a"}, {"2", "M100,b"}, {"3", "M100,c"}},
         "C:\\Help\\zvokav08.b", 2},
        {"gap", kDevice, {{"1", "M200,a"}, {"3", "M100,c"}}, dflt, 2},
        {"case", kDevice, {{"1", "m100,a"}}, dflt, 2},
        {"empty field 2", kDevice, {{"1", "M100,"}}, "C:\\Help\\zvokav08.", 1},
        {"blank before comma", kDevice, {{"1", "M100 ,x"}}, dflt, 2},
        {"leading blank dropped", kDevice, {{"1", "  M100,x"}}, "C:\\Help\\zvokav08.x", 1},
        {"no section", kDevice, {}, dflt, 1},
        {"no model", "#Tarnwick", {{"1", "M100,a"}, {"2", ",b"}}, "C:\\Help\\zvokav08.b", 2},
        {"macro in suffix", kDevice, {{"1", "M100,%lang%"}}, "C:\\Help\\zvokav08.ENU", 1},
    };
    for (const ProductRow& row : rows) {
        // Each row needs a fresh platform, as the call log and the profile entries would otherwise
        // carry over and spoil the read count.
        CFakePlatform local;
        CProcessState state(local);
        local.SetServiceValue(row.device, "$HelpDir$", kHelpDir);
        local.SetServiceValue(row.device, "$Kavro_Product_DB$", "zvokav08.def");
        // This is the value %lang% expands to, which turns "M100,%lang%" into the suffix ENU.
        local.SetServiceValue(row.device, "$DefLangAbbrev$", "ENU");
        // The file alone also satisfies the directory check, since no row adds C:\Help itself.
        local.AddFile(kPrimaryDb);
        for (const auto& [key, value] : row.products) local.SetProfileString(kPrimaryDb, "Products", key, value);
        BSTR id = local.SysAllocString(U16(row.device).c_str());
        {
            CLinkRequest request(local, state);
            EXPECT_EQ(request.SetDevice(id), 1) << row.name;
            EXPECT_EQ(request.m_strProductDatabase, row.productDb) << row.name;
        }
        // A walk that ran on past a match or a gap could still end with the right name; the number
        // of reads gives it away.
        EXPECT_EQ(local.CallsNamed("GetPrivateProfileStringA").size(), static_cast<size_t>(row.reads))
            << row.name;
        // SetDevice does not take over the caller's string, so the test frees it, and the count of
        // zero then covers the request's own copies.
        local.SysFreeString(id);
        EXPECT_EQ(local.LiveStrings(), 0) << row.name;
    }
}

struct ProductMacroRow {
    std::string record;
    std::string productDb;
    size_t reports;  // the field reader's report, once for every field read that passes it
};

// A macro without a value does not stop the walk. The field reader puts a marker in its place and
// reports it, so the number of messages follows from how often a read passes the macro.
TEST_F(LocateTest, EmptyMacroInAProductRecordIsReportedOncePerFieldRead) {
    const std::string report = "Macro rootdir is unknown or was expanded to a null string.";
    const ProductMacroRow rows[] = {
        // field 1 is read alone and again on the way to field 2; the walk goes on
        {"%rootdir%,x", "C:\\Help\\p", 2},
        // only the read of field 2 passes it, and the marker ends up in the file name
        {"M100,%rootdir%", "C:\\Help\\zvokav08.MACRO_ERROR", 1},
    };
    for (const ProductMacroRow& row : rows) {
        CFakePlatform local;
        CProcessState state(local);
        local.SetRegistryDword(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug", 1);
        local.SetServiceValue(kDevice, "$HelpDir$", kHelpDir);
        // The short name p shows which source won: "C:\Help\p" is the service's name kept, while a
        // matching record gives a name that starts with "zvokav08.".
        local.SetServiceValue(kDevice, "$Kavro_Product_DB$", "p");
        local.AddFile(kPrimaryDb);
        local.SetProfileString(kPrimaryDb, "Products", "1", row.record);
        BSTR id = local.SysAllocString(U16(kDevice).c_str());
        {
            CLinkRequest request(local, state);
            EXPECT_EQ(request.SetDevice(id), 1) << row.record;
            EXPECT_EQ(request.m_strProductDatabase, row.productDb) << row.record;
        }
        std::vector<std::string> bodies;
        // The text before the last blank line names the link and its context. Skipping the two
        // line breaks leaves the message proper.
        for (const auto& box : local.MessageBoxes())
            bodies.push_back(box.text.substr(box.text.rfind("\n\n") + 2));
        EXPECT_EQ(bodies, std::vector<std::string>(row.reports, report)) << row.record;
        local.SysFreeString(id);
    }
}

// With no service at all the failures add up. FetchHelpDir and FetchProductDb each give their own
// message, and the unlocated help directory and the absent product name give kNoDatabaseDir once
// each.
TEST_F(LocateTest, UnreachableServiceReportsFourTimes) {
    fake.SetServiceRegistered(false);
    auto request = MakeRequest();
    EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 0);
    const std::vector<std::string> bodies = {kNoHelpDir, kNoProductDb, kNoDatabaseDir, kNoDatabaseDir};
    EXPECT_EQ(Bodies(), bodies);
    // Without a directory there is no path to test, so the disk must not be touched.
    EXPECT_TRUE(fake.CallsNamed("FindFile").empty());
    EXPECT_TRUE(request->m_strDatabase.empty());
}

// The result depends on the primary database alone. A product name the service does not know costs
// two messages, one from the failed query and one for the name left empty.
TEST_F(LocateTest, MissingProductNameIsReportedWithoutChangingTheResult) {
    ScriptDevice();
    auto request = MakeRequest();
    EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 1);
    const std::vector<std::string> bodies = {kNoProductDb, kNoDatabaseDir};
    EXPECT_EQ(Bodies(), bodies);
    EXPECT_TRUE(request->m_strProductDatabase.empty());
}

// Here the query succeeds with empty text, so kNoProductDb is not given. Only the later check for
// an empty name reports.
TEST_F(LocateTest, EmptyProductNameIsReportedOnce) {
    ScriptDevice();
    fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "");
    auto request = MakeRequest();
    EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 1);
    EXPECT_EQ(Bodies(), std::vector<std::string>{kNoDatabaseDir});
}

// The service names a directory that is not on the disk. The failed directory check ends the
// location, so no message about the database file follows; the product name x is set to keep its
// messages out.
TEST_F(LocateTest, MissingHelpDirectoryIsADirectoryMessage) {
    fake.SetServiceValue(kDevice, "$HelpDir$", "C:\\Gone");
    fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "x");
    auto request = MakeRequest();
    EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 0);
    EXPECT_EQ(Bodies(), std::vector<std::string>{"Missing or invalid directory (C:\\Gone)"});
}

// The directory exists but the file does not. The primary database is checked twice on the way,
// and each check reports the same path.
TEST_F(LocateTest, MissingPrimaryDatabaseIsReportedTwice) {
    fake.SetServiceValue(kDevice, "$HelpDir$", kHelpDir);
    fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "x");
    fake.AddDirectory(kHelpDir);
    auto request = MakeRequest();
    EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 0);
    const std::vector<std::string> bodies(2, "Missing or invalid file C:\\Help\\zvqkav10.kdb.");
    EXPECT_EQ(Bodies(), bodies);
    // A primary database that was not found must not be searched for Products.
    EXPECT_TRUE(fake.CallsNamed("GetPrivateProfileStringA").empty());
}

// Joining puts in a backslash of its own: "C:\Help\" and "zvqkav10.kdb" give
// "C:\Help\\zvqkav10.kdb". The fake file is registered under that doubled path, as the lookup uses
// the joined text unchanged.
TEST_F(LocateTest, FinalBackslashGivesADoubledOne) {
    fake.SetServiceValue(kDevice, "$HelpDir$", "C:\\Help\\");
    fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "p.kdb");
    fake.AddFile("C:\\Help\\\\zvqkav10.kdb");
    auto request = MakeRequest();
    EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 1);
    EXPECT_EQ(request->m_strDatabase, "C:\\Help\\\\zvqkav10.kdb");
    EXPECT_EQ(request->m_strProductDatabase, "C:\\Help\\\\p.kdb");
    // The directory check drops the final backslash before it asks, unlike the joined paths.
    EXPECT_EQ(fake.CallsNamed("FindFile").at(0), "FindFile(C:\\Help)");
}

// FetchHelpDir and FetchProductDb send the empty identifier itself, while the locating client
// replaces it with the current device. The two help directories differ on purpose, so m_strHelpDir
// shows the first answer and the database paths show the second.
TEST_F(LocateTest, EmptyIdentifierAsksAsGivenThenForTheCurrentDevice) {
    fake.SetCurrentDevice("Tarnwick#M100");
    fake.SetServiceValue(std::string(""), "$HelpDir$", "C:\\Empty");
    ScriptDevice();
    fake.SetServiceValue(std::string(""), "$Kavro_Product_DB$", "p");
    auto request = MakeRequest();
    EXPECT_EQ(request->SetDevice(Bstr("")), 1);
    const std::vector<std::string> queries = {
        "Service.GetDeviceValue(, $HelpDir$)",
        "Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)",
        "Service.GetDeviceValue(, $Kavro_Product_DB$)",
    };
    EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue"), queries);
    EXPECT_EQ(request->m_strHelpDir, "C:\\Empty");
    EXPECT_EQ(request->m_strDatabase, kPrimaryDb);
    EXPECT_EQ(request->m_strProductDatabase, "C:\\Help\\p");
    EXPECT_EQ(request->m_bstrModelId, nullptr);  // from the request's own, empty identifier
}

TEST_F(LocateTest, SecondSetDeviceKeepsTheProductNameAndFreesWhatItReplaces) {
    ScriptDevice();
    fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "p");
    {
        auto request = MakeRequest();
        EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 1);
        EXPECT_EQ(request->SetDevice(Bstr(kDevice)), 1);
        EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue").size(), 5u);  // 2 + 1, then 2
        EXPECT_TRUE(request->m_strProductDatabase.empty());  // emptied by Reset, not re-asked
        // The argument is the member itself, so a SetDevice that freed the held string before
        // reading the argument would lose the text.
        BSTR same = request->m_bstrDeviceId;
        request->SetDevice(same);  // the very string held
        EXPECT_EQ(U8(request->m_bstrDeviceId), kDevice);
    }
    EXPECT_EQ(fake.LiveStrings(), 2);  // the fixture's two identifiers
}

// Fails one call by name and position. In these rows only the loss of the located directory or of
// the first database check turns the result to 0; the other failures are reported and the location
// still succeeds.
TEST_F(LocateTest, OneFailingCallOnTheWay) {
    // Positions count from 1. For the queries, 1 is FetchHelpDir, 2 the locating client and 3
    // FetchProductDb. For FindFile, 1 is the directory, and 2 and 3 are the two checks of the
    // primary database.
    struct Row {
        const char* name;
        const char* call;
        int nth;
        int result;
        std::vector<std::string> bodies;
    } rows[] = {
        {"FetchHelpDir query fails", "Service.GetDeviceValue", 1, 1, {kNoHelpDir}},
        {"located query fails", "Service.GetDeviceValue", 2, 0, {kNoDatabaseDir}},
        {"product query fails", "Service.GetDeviceValue", 3, 1, {kNoProductDb, kNoDatabaseDir}},
        {"locating client cannot make the service", "CoCreateInstance", 2, 0, {kNoDatabaseDir}},
        {"first database check fails", "FindFile", 2, 0,
         {"Missing or invalid file C:\\Help\\zvqkav10.kdb."}},
        {"second database check fails", "FindFile", 3, 1,
         {"Missing or invalid file C:\\Help\\zvqkav10.kdb."}},
    };
    for (const Row& row : rows) {
        CFakePlatform local;
        CProcessState state(local);
        local.SetRegistryDword(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug", 1);
        local.SetServiceValue(kDevice, "$HelpDir$", kHelpDir);
        local.SetServiceValue(kDevice, "$Kavro_Product_DB$", "p");
        local.AddFile(kPrimaryDb);
        local.FailCall(row.call, row.nth);
        BSTR id = local.SysAllocString(U16(kDevice).c_str());
        {
            CLinkRequest request(local, state);
            EXPECT_EQ(request.SetDevice(id), row.result) << row.name;
        }
        std::vector<std::string> bodies;
        for (const auto& box : local.MessageBoxes()) bodies.push_back(box.text.substr(box.text.rfind("\n\n") + 2));
        EXPECT_EQ(bodies, row.bodies) << row.name;
        local.SysFreeString(id);
        EXPECT_EQ(local.LiveStrings(), 0) << row.name;
        EXPECT_EQ(local.ServiceReferences(), 0) << row.name;
    }
}

TEST_F(LocateTest, AnyFailingCallLeavesNothingBehind) {
    // Fail each call of a full location in turn: whatever the outcome, no string, service
    // reference, lock or COM initialisation may be left.
    for (int nth = 1; nth < 200; ++nth) {
        CFakePlatform local;
        {
            // The process state is inside the scope too, so its lock must be gone as well and the
            // expected lock count is 0, not 1.
            CProcessState state(local);
            local.SetServiceValue(kDevice, "$HelpDir$", kHelpDir);
            local.SetServiceValue(kDevice, "$Kavro_Product_DB$", "p");
            // A matching record with a macro takes a run that gets this far through the field
            // reader and the macro expansion as well.
            local.SetProfileString(kPrimaryDb, "Products", "1", "M100,%lang%");
            local.FailNthCall(nth);
            BSTR id = local.SysAllocString(U16(kDevice).c_str());
            {
                CLinkRequest request(local, state);
                request.SetDevice(id);
            }
            local.SysFreeString(id);
        }
        EXPECT_EQ(local.LiveStrings(), 0) << nth;
        EXPECT_EQ(local.ServiceReferences(), 0) << nth;
        EXPECT_EQ(local.LiveLocks(), 0) << nth;
        // Only an initialisation left open fails here; a balance below zero passes.
        EXPECT_LE(local.ComInitBalance(), 0) << nth;
        // Once nth is beyond the calls made, nothing failed in that run. The test comes after the
        // checks so that this undisturbed run is checked too; 200 is just an upper bound.
        if (nth > local.TotalCalls()) break;
    }
}

}  // namespace
}  // namespace kavro::testing
