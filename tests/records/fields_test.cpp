// GetField and GetNumericField: escapes, blanks, macro references and the field count.
#include <gtest/gtest.h>

#include "resources/messages.h"
#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// Prepares a request whose macros have known values: %installdir% comes from the service, %linkid%
// from the request itself.
class FieldsTest : public CoreTest {
protected:
    void SetUp() override {
        // The service keeps this value under another name than the macro that reads it. It is
        // stored for kDevice, so the request below carries the same device id.
        fake.SetServiceValue(kDevice, "$UninstallDir$", "C:\\Program Files\\App");
        request = MakeRequest();
        request->m_bstrDeviceId = fake.SysAllocString(U16(kDevice).c_str());
        request->m_strLinkKey = "57";
    }
    std::unique_ptr<CLinkRequest> request;
};

// A record and its first five fields; a field that the record does not have is expected as "".
struct FieldRow {
    std::string record;
    std::string fields[5];
};

TEST_F(FieldsTest, ReadsEveryFieldAsTabled) {
    // In "x,abc%def,g" the open reference takes in everything to the end, comma included, so field
    // 2 is "abc" and field 3 is empty. In "x,%installdir%%%q" the first reference closes before
    // "%%", which is then a reference with an empty name and gives MACRO_ERROR, followed by the
    // plain q.
    const FieldRow rows[] = {
        {"Readme,SE,%installdir%\\\\readme.txt,open",
         {"Readme", "SE", "C:\\Program Files\\App\\readme.txt", "open", ""}},
        {"  Help ,\tWH,RF,0,main", {"Help ", "WH", "RF", "0", "main"}},  // leading blanks only
        {"\tTab,x", {"Tab", "x", "", "", ""}},
        {"a\\,b,c\\\\d,\\ e,50\\%,f", {"a,b", "c\\d", " e", "50%", "f"}},  // escapes
        {"x,,y", {"x", "", "y", "", ""}},
        {"x,%nosuch%.txt", {"x", "MACRO_ERROR.txt", "", "", ""}},
        {"x,abc%def,g", {"x", "abc", "", "", ""}},  // unterminated reference ends the record
        {"x,SE,%installdir%", {"x", "SE", "C:\\Program Files\\App", "", ""}},
        {"x,SE,%installdir% ", {"x", "SE", "C:\\Program Files\\App ", "", ""}},
        {"A,b\\", {"A", "b", "", "", ""}},  // a final backslash is dropped
        {"%%,y", {"MACRO_ERROR", "y", "", "", ""}},
        {"id %linkid%,y", {"id 57", "y", "", "", ""}},
        {"A,", {"A", "", "", "", ""}},  // the field after a final comma never starts
        {",", {"", "", "", "", ""}},
        {"x,%a,b%y,z", {"x", "MACRO_ERRORy", "z", "", ""}},  // a comma inside a name is part of it
        {"x,%installdir%%%q", {"x", "C:\\Program Files\\AppMACRO_ERRORq", "", "", ""}},
        {"a,WH ", {"a", "WH ", "", "", ""}},
    };
    for (const FieldRow& row : rows) {
        request->m_strRecord = row.record;
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(request->GetField(n), row.fields[n - 1]) << row.record << " field " << n;
        // GetField must leave the record as it was, because each call reads it again from the
        // start.
        EXPECT_EQ(request->m_strRecord, row.record);
    }
}

TEST_F(FieldsTest, ValuesAreInsertedWithoutRescanning) {
    // The value holds a comma and something that looks like a reference. Neither may take effect:
    // field 2 is the value as it stands, and field 3 is still "y".
    fake.SetServiceValue(kDevice, "$ProgramDir$", "C:\\a,b%lang%\\");
    request->m_strRecord = "x,%programdir%,y";
    EXPECT_EQ(request->GetField(2), "C:\\a,b%lang%\\");
    EXPECT_EQ(request->GetField(3), "y");
}

TEST_F(FieldsTest, OutOfRangeNumbersAndEmptyRecordsReadNothing) {
    request->m_strRecord = "x,%nosuch%";
    // Drops the calls made in SetUp, so the final check covers only the three reads. None of them
    // may reach the service, even though the first record holds a reference.
    fake.ClearCalls();
    EXPECT_EQ(request->GetField(0), "");
    EXPECT_EQ(request->GetField(-1), "");
    request->m_strRecord.clear();
    EXPECT_EQ(request->GetField(1), "");
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(FieldsTest, ReferencesUpToTheFieldAreExpandedOnEveryCall) {
    DebugOn();
    request->m_strRecord = "x,%nosuch%.txt,%alsonot%";
    EXPECT_EQ(request->GetField(1), "x");  // stops before the reference
    EXPECT_TRUE(fake.MessageBoxes().empty());
    // Reading field 3 passes through field 2, so the reference there is expanded and reported too,
    // though its text is not returned.
    EXPECT_EQ(request->GetField(3), "MACRO_ERROR");
    // Field 2's name twice (ExpandMacro, then GetField), then field 3's twice.
    const std::vector<std::string> bodies = {
        "Macro nosuch is unknown or was expanded to a null string.",
        "Macro nosuch is unknown or was expanded to a null string.",
        "Macro alsonot is unknown or was expanded to a null string.",
        "Macro alsonot is unknown or was expanded to a null string.",
    };
    EXPECT_EQ(Bodies(), bodies);
    EXPECT_EQ(request->m_strErrorDetail, "alsonot");
}

TEST_F(FieldsTest, FieldReadTwiceAsksTheServiceTwice) {
    request->m_strRecord = "%installdir%,%installdir%,x";
    // Nothing is cached. Reading field 3 expands the references in fields 1 and 2, and reading
    // field 2 expands the same two again, which makes four requests.
    request->GetField(3);
    request->GetField(2);
    EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue").size(), 4u);
}

TEST_F(FieldsTest, NulEndsTheRecordOrClosesAName) {
    // The length is given because a string built from the literal alone would stop at the NUL.
    request->m_strRecord = std::string("a,b\0c,d", 7);
    EXPECT_EQ(request->GetField(2), "b");
    EXPECT_EQ(request->GetField(3), "");
    // The length 16 includes the literal's own final NUL. The first NUL closes the macro name as a
    // '%' would, so the x after it is ordinary text; the second ends the record.
    request->m_strRecord = std::string("a,%installdir\0x", 16);
    EXPECT_EQ(request->GetField(2), "C:\\Program Files\\Appx");
}

struct NumberRow {
    std::string field;
    int32_t value;
};

TEST_F(FieldsTest, NumericFieldsReadLikeAtoi) {
    const NumberRow rows[] = {
        {"0", 0},       {"57", 57}, {"\\ -7", -7},  // the escaped blank is skipped as space
        {"12abc", 12},  {"abc", 0}, {"", 0},
        {"%linkid%", 57},
        {"99999999999", 2147483647},  // beyond the range: the nearest limit
        {"-99999999999", -2147483647 - 1},
        {"+8", 8},
    };
    for (const NumberRow& row : rows) {
        // The number is in field 2, so it goes through escapes and macros first: "%linkid%"
        // becomes "57" before it is converted.
        request->m_strRecord = "x," + row.field;
        EXPECT_EQ(request->GetNumericField(2), row.value) << row.field;
    }
}

}  // namespace
}  // namespace kavro::testing
