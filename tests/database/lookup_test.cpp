// FormatLinkKey and LookUpLink: names to IDs, IDs to records, the primary database first.
#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// A path different from the primary one, so that a logged read shows which database it went to.
const std::string kProductDb = "C:\\Help\\zvokav08.b";

struct Entry {
    std::string section, key, value;
};

// One lookup: the link name or ID to start from, the entries of both databases, and what the
// request must hold afterwards. A record of "<unset>" means that no record was read at all.
struct LookupRow {
    const char* name;
    std::string linkName;
    int32_t linkId;
    std::vector<Entry> primary;
    std::vector<Entry> product;
    int result;
    std::string record;
    int32_t linkIdAfter;
    std::vector<std::string> bodies;
    // True when at least one read went to the product database, whether for a name or for a
    // record.
    bool productRead;
};

class LookupTest : public CoreTest {};

// A name is turned into an ID through LinkNames, then the ID into a record through Links. Each
// step asks the primary database first and the product database only when the key is missing
// there, so a name found in the product database can still lead to a primary record, as with "p6".
TEST_F(LookupTest, NamesAndIdsLeadToRecords) {
    const std::string missing = "Nonexistent or invalid link";
    const std::string invalid = "Invalid link ID";
    // An empty entry counts as found, so it hides the product's record. An ID is read from the
    // leading digits: "12abc" gives 12, and "abc" gives 0, which is invalid and does not send the
    // search on to the product database. An empty name value leaves the ID at 9. The 300-character
    // record is cut to 259, as the 260-byte buffer also holds the terminator.
    const LookupRow rows[] = {
        {"primary", "", 42, {{"Links", "42", ",WH,RF,0"}}, {{"Links", "42", "other"}}, 1,
         ",WH,RF,0", 42, {}, false},
        {"product only", "", 42, {}, {{"Links", "42", ",SE,x"}}, 1, ",SE,x", 42, {}, true},
        {"neither", "", 42, {}, {}, 0, "KeyNotFound!", 42, {missing}, true},
        {"empty entry wins", "", 42, {{"Links", "42", ""}}, {{"Links", "42", ",SE,x"}}, 1, "", 42,
         {}, false},
        {"negative", "", -7, {{"Links", "-7", "neg"}}, {}, 1, "neg", -7, {}, false},
        {"id 0", "", 0, {{"Links", "0", "zero"}}, {}, 0, "<unset>", 0, {invalid}, false},
        {"name to missing link", "Scan", 0, {{"LinkNames", "Scan", "57"}}, {}, 0, "KeyNotFound!",
         57, {missing}, true},
        {"name nowhere", "Scan", 0, {}, {}, 0, "<unset>", 0, {invalid}, true},
        {"name abc", "Scan", 0, {{"LinkNames", "Scan", "abc"}}, {}, 0, "<unset>", 0, {invalid},
         false},
        {"name 12abc", "Scan", 0, {{"LinkNames", "Scan", "12abc"}, {"Links", "12", "r12"}}, {}, 1,
         "r12", 12, {}, false},
        {"name case ignored", "scanning", 0,
         {{"LinkNames", "Scanning", "120"}, {"Links", "120", ",WH,scanhelp,0"}}, {}, 1,
         ",WH,scanhelp,0", 120, {}, false},
        {"name primary wins", "Scan", 0, {{"LinkNames", "Scan", "5"}, {"Links", "5", "p"}},
         {{"LinkNames", "Scan", "6"}, {"Links", "6", "q"}}, 1, "p", 5, {}, false},
        {"name in product", "Scan", 0, {{"Links", "6", "p6"}}, {{"LinkNames", "Scan", "6"}}, 1,
         "p6", 6, {}, true},
        {"empty name value keeps the id", "Scan", 9, {{"LinkNames", "Scan", ""}, {"Links", "9", "r9"}},
         {}, 1, "r9", 9, {}, false},
        {"quoted record", "", 3, {{"Links", "3", "\",SE,C:\\\\a b\""}}, {}, 1, ",SE,C:\\\\a b", 3, {},
         false},
        {"long record cut", "", 4, {{"Links", "4", std::string(300, 'r')}}, {}, 1,
         std::string(259, 'r'), 4, {}, false},
    };
    DebugOn();
    for (const LookupRow& row : rows) {
        CFakePlatform local;
        CProcessState state(local);
        local.SetRegistryDword(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug", 1);
        local.AddFile(kPrimaryDb);
        for (const Entry& e : row.primary) local.SetProfileString(kPrimaryDb, e.section, e.key, e.value);
        for (const Entry& e : row.product) local.SetProfileString(kProductDb, e.section, e.key, e.value);
        CLinkRequest request(local, state);
        // The paths are set directly instead of through SetDevice, so the reads in the log come
        // from the lookup alone.
        request.m_strDatabase = kPrimaryDb;
        request.m_strProductDatabase = kProductDb;
        request.m_strRecord = "<unset>";
        request.m_strLinkName = row.linkName;
        request.m_nLinkId = row.linkId;
        EXPECT_EQ(request.LookUpLink(), row.result) << row.name;
        EXPECT_EQ(request.m_strRecord, row.record) << row.name;
        EXPECT_EQ(request.m_nLinkId, row.linkIdAfter) << row.name;
        std::vector<std::string> bodies;
        for (const auto& box : local.MessageBoxes()) bodies.push_back(box.text.substr(box.text.rfind("\n\n") + 2));
        EXPECT_EQ(bodies, row.bodies) << row.name;
        // The productRead check matters because a needless read of the product database would not
        // change the record when the primary entry wins.
        bool productRead = false;
        for (const std::string& line : local.CallsNamed("GetPrivateProfileStringA"))
            if (line.find(kProductDb) != std::string::npos) productRead = true;
        EXPECT_EQ(productRead, row.productRead) << row.name;
    }
}

// The ID 57 becomes the key "57". The primary read misses, so the second read follows, and it is
// made even though the path of the product database is empty.
TEST_F(LookupTest, ReadsTheLinksSectionWithTheDecimalKey) {
    auto request = MakeRequest();
    request->m_strDatabase = kPrimaryDb;
    request->m_nLinkId = 57;
    fake.ClearCalls();
    request->LookUpLink();
    const std::vector<std::string> reads = {
        "GetPrivateProfileStringA(Links, 57, KeyNotFound!, 260, C:\\Help\\zvqkav10.kdb)",
        "GetPrivateProfileStringA(Links, 57, KeyNotFound!, 260, )",  // no product database
    };
    EXPECT_EQ(fake.CallsNamed("GetPrivateProfileStringA"), reads);
    EXPECT_EQ(request->m_strLinkKey, "57");
}

// An ID of 0 is refused before the key is written, so the former key stays and the error detail
// shows the refused ID.
TEST_F(LookupTest, InvalidIdReadsNoFileAndKeepsTheKey) {
    DebugOn();
    auto request = MakeRequest();
    request->m_strLinkKey = "old";
    fake.ClearCalls();
    EXPECT_EQ(request->FormatLinkKey(), 0);
    EXPECT_EQ(request->LookUpLink(), 0);
    EXPECT_EQ(request->m_strLinkKey, "old");
    EXPECT_EQ(request->m_strErrorDetail, "0");
    EXPECT_TRUE(fake.CallsNamed("GetPrivateProfileStringA").empty());
    // One message comes from the direct call of FormatLinkKey and one from the call LookUpLink
    // makes to it.
    ASSERT_EQ(fake.MessageBoxes().size(), 2u);
    EXPECT_EQ(fake.MessageBoxes()[0].text, "(Link ID:  0)\n\n(Context ID: )\n\nInvalid link ID");
}

TEST_F(LookupTest, MissingLinkReportsItsKeyAsDetail) {
    DebugOn();
    auto request = MakeRequest();
    request->m_strDatabase = kPrimaryDb;
    request->m_nLinkId = 42;
    EXPECT_EQ(request->LookUpLink(), 0);
    // The detail is the key that was searched for, not the "KeyNotFound!" text that the read
    // returned.
    EXPECT_EQ(request->m_strErrorDetail, "42");
    EXPECT_EQ(Bodies(), std::vector<std::string>{"Nonexistent or invalid link"});
}

}  // namespace
}  // namespace kavro::testing
