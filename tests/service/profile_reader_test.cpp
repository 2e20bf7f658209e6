// The INI reader's own rules: those the shared contract table (tests/platform/profile_contract.h)
// leaves to this reader, and the listing functions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service/profile_reader.h"

namespace kavro::testing {
namespace {

using service::FindProfileValue;
using service::ListProfileKeys;
using service::ListProfileSections;
using service::PrepareProfileText;

struct Row {
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
    const char* reason;
};

TEST(ProfileReader, RulesOfThisReader) {
    const Row rows[] = {
        {"[L]\n;57=x\n57=y\n", "L", "57", "y", "a ; line is a comment"},
        {"[L]\n  ;57=x\n", "L", ";57", std::nullopt, "a comment even after blanks, never a key"},
        {"[L]\n57=a ;b\n", "L", "57", "a ;b", "a ; inside a value is text"},
        {"  [L]  \n57=x\n", "L", "57", "x", "blanks around a section line"},
        {"[ L \t]\n57=x\n", "L", "57", "x", "blanks inside the brackets are not part of the name"},
        {"[L] trailing text\n57=x\n", "L", "57", "x", "text after ] is ignored"},
        {"[a]b]\n57=x\n", "a]b", "57", "x", "the name ends at the last ]"},
        {"[L]\n[M\n57=x\n", "L", "57", "x", "a [ without ] is no section line"},
        {"[L]\n[M=1\n", "L", "[M", "1", "... and may be an entry"},
        {"[L]\nk=v\n", " L ", " k\t", "v", "names asked for lose their blanks"},
        {"[L]\nk=v\n", "L", "k=v", std::nullopt, "a key with = matches nothing"},
        {"[L]\n=v\n", "L", "", "v", "an empty key"},
        {"[L]\nk=\"\"\n", "L", "k", "", "a pair of quotes alone gives the empty value"},
        {"[L]\nk=\"\n", "L", "k", "\"", "a single quote mark is kept"},
        {"[L]\n\xC3\xA9=1\n", "L", "\xC3\x89", std::nullopt, "only ASCII letters fold case"},
        {"[L]\n\xC3\xA9=1\n", "L", "\xC3\xA9", "1", "other bytes match as they are"},
        {"[L]\r\r\n57=x\r", "L", "57", "x", "CR, then CR LF"},
        {"x=1\n[L]", "L", "x", std::nullopt, "an empty last section"},
    };
    for (const Row& row : rows) {
        std::string storage;
        const auto text = PrepareProfileText(row.text, storage);
        const auto got = FindProfileValue(text, row.section, row.key);
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.reason;
        if (got) {
            EXPECT_EQ(std::string(*got), *row.expected) << row.reason;
        }
    }
}

// Quotes see the whole line, then the NUL cuts.
TEST(ProfileReader, NulInsideValueBytes) {
    const std::string text("[L]\nk=\"a\"\0\"\n", 12);
    const auto got = FindProfileValue(text, "L", "k");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(*got), "a\"");
}

TEST(ProfileReader, Utf16WithSurrogatesAndBadUnits) {
    const std::u16string source = u"[L]\r\nk=\U0001F600\xD800x\r\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : source) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    bytes += 'z';  // an odd last byte is dropped
    std::string storage;
    const auto got = FindProfileValue(PrepareProfileText(bytes, storage), "L", "k");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(*got), "\xF0\x9F\x98\x80\xEF\xBF\xBDx");
}

TEST(ProfileReader, ListsKeysAndSections) {
    const std::string text =
        "[Links]\n57=a\n; note\nno entry\n 58 =b\n57=again\n[Products]\n1=M100,a\n[LINKS]\n99=z\n";
    EXPECT_EQ(ListProfileKeys(text, "links"), (std::vector<std::string>{"57", "58", "57"}));
    EXPECT_EQ(ListProfileKeys(text, "Nothing"), std::vector<std::string>{});
    EXPECT_EQ(ListProfileSections(text), (std::vector<std::string>{"Links", "Products"}));
}

TEST(ProfileReader, LateKeyInALargeSection) {
    // 50,000 entries with CR line ends only: the scan must stay linear.
    std::string text = "[Other]\rx=1\r[Links]\r";
    for (int i = 0; i < 50000; ++i) text += std::to_string(100000 + i) + "=record " + std::to_string(i) + "\r";
    text += "[Tail]\r";
    const auto got = FindProfileValue(text, "Links", "149999");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(*got), "record 49999");
    EXPECT_FALSE(FindProfileValue(text, "Links", "150000").has_value());
    EXPECT_FALSE(FindProfileValue(text, "Tail", "100000").has_value());
}

TEST(ProfileReader, ReadsFilesWhole) {
    std::string bytes;
    EXPECT_FALSE(service::ReadProfileFile("", bytes));
    EXPECT_FALSE(service::ReadProfileFile("/nonexistent/kavro.ini", bytes));
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace kavro::testing
