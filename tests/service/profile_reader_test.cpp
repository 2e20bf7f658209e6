// The INI reader's own rules: those the shared contract table (tests/platform/profile_contract.h)
// leaves to this reader, and the listing functions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/case_fold.h"
#include "base/file_limits.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"
#include "support/real_files.h"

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
        {"[L]\n;57=x\n57=y\n", "L", "57", "y", "a ; line is no entry of 57"},
        {"[L]\n  ;57=x\n", "L", ";57", "x", "a ; line is an entry, as Windows reads it"},
        {"[L]\n;57=x\n", "L", "57", std::nullopt, "... of the key ;57"},
        {"k=0\n[L]\nk=1\n", "", "k", "0", "the section before the first is named empty"},
        {"k=0\n[L]\nk=1\n", "L", "k", "1", "... and is no part of a named one"},
        {"k=0\n[ ]\nk=1\n", "", "k", "0", "[ ] names the empty section a second time"},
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
        {"[L]\n\xC3\xA9=1\n", "L", "\xC3\x89", "1", "letters beyond ASCII fold case too"},
        {"[L]\n\xC3\xA9=1\n", "L", "\xC3\xA9", "1", "... and match as they are"},
        {"[L]\n\xE9=1\n", "L", "\xC9", std::nullopt, "bytes that are no UTF-8 match as bytes"},
        {"[L]\n\xE9=1\n", "L", "\xE9", "1", "... exactly"},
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

// Names beyond ASCII compare without regard to case, as Windows compares them in its own code
// page: here in UTF-8. (Not in the shared contract table: Wine folds ASCII letters only.)
TEST(ProfileReader, LettersBeyondAsciiFoldCase) {
    const struct {
        const char* fileName;  // the name in the file
        const char* asked;     // the name asked for
        bool same;
        const char* reason;
    } rows[] = {
        {"\xC3\x9C" "bersicht", "\xC3\xBC" "bersicht", true, "U+00DC and U+00FC (Latin-1)"},
        {"\xC3\x9C" "BERSICHT", "\xC3\xBC" "bersicht", true, "with ASCII capitals too"},
        {"\xC3\x80\xC3\x9E", "\xC3\xA0\xC3\xBE", true, "the ends of the Latin-1 capitals"},
        {"\xC3\x97", "\xC3\xB7", false, "the multiplication and division signs are no letters"},
        {"\xC3\x9F", "ss", false, "sharp s stays one letter"},
        {"\xC5\xA0koda", "\xC5\xA1koda", true, "U+0160 and U+0161 (Latin Extended-A)"},
        {"\xC4\xB9", "\xC4\xBA", true, "U+0139 and U+013A: odd capitals"},
        {"\xC5\xBD", "\xC5\xBE", true, "U+017D and U+017E"},
        {"\xC5\xB8", "\xC3\xBF", true, "U+0178 and U+00FF"},
        {"\xC4\xB0", "i", false, "dotted capital I depends on the language: left alone"},
        {"\xC4\xB1", "I", false, "... and so does the dotless i"},
        {"\xCE\xA9", "\xCF\x89", true, "Greek omega"},
        {"\xCE\x86", "\xCE\xAC", true, "Greek alpha with tonos"},
        {"\xCE\x8F", "\xCF\x8E", true, "Greek omega with tonos"},
        {"\xCE\xA3", "\xCF\x82", true, "capital sigma and final sigma"},
        {"\xCF\x83", "\xCF\x82", true, "sigma and final sigma"},
        {"\xD0\x96", "\xD0\xB6", true, "Cyrillic zhe"},
        {"\xD0\x81", "\xD1\x91", true, "Cyrillic io (U+0401, U+0451)"},
        {"\xD2\x90", "\xD2\x91", true, "Cyrillic ghe with upturn (U+0490, U+0491)"},
        {"\xD3\x80", "\xD3\x8F", true, "Cyrillic palochka (U+04C0, U+04CF)"},
        {"\xD3\x81", "\xD3\x82", true, "U+04C1 and U+04C2: odd capitals"},
        {"\xD4\xAE", "\xD4\xAF", true, "the last pair of Cyrillic Supplement"},
        {"\xC3\x9C", "\xC3\x9D", false, "different letters stay different"},
        {"\xC3\x9C", "U", false, "a letter with a mark is not the letter without"},
    };
    for (const auto& row : rows) {
        const std::string text = std::string("[") + row.fileName + "]\n" + row.fileName + "=v\n";
        const auto bySection = FindProfileValue(text, row.asked, row.fileName);
        const auto byKey = FindProfileValue(text, row.fileName, row.asked);
        EXPECT_EQ(bySection.has_value(), row.same) << row.reason << " (section)";
        EXPECT_EQ(byKey.has_value(), row.same) << row.reason << " (key)";
        EXPECT_EQ(platform::EqualNamesNoCase(row.fileName, row.asked), row.same) << row.reason;
        EXPECT_EQ(platform::FoldedName(row.fileName) == platform::FoldedName(row.asked), row.same)
            << row.reason;
    }
    // The first spelling of a section is the one listed, once.
    EXPECT_EQ(ListProfileSections("[\xC3\x9C]\n[\xC3\xBC]\n"), std::vector<std::string>{"\xC3\x9C"});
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
    // ";" lines are entries; the lines before the first section have the empty name, which is
    // not listed among the sections.
    const std::string early = "k=0\n[L]\n;c=1\n; no entry\n";
    EXPECT_EQ(ListProfileKeys(early, ""), std::vector<std::string>{"k"});
    EXPECT_EQ(ListProfileKeys(early, "L"), std::vector<std::string>{";c"});
    EXPECT_EQ(ListProfileSections(early), std::vector<std::string>{"L"});
}

// A reader of another code page's text (the Windows COM server) gives its own comparison of
// names: it alone decides for sections, keys and the listing, in place of the UTF-8 folding.
TEST(ProfileReader, NamesCompareByTheComparisonGiven) {
    // Equal as bytes, but for ASCII case: what a code page without letters beyond ASCII folds.
    const service::NameEquality asciiOnly = [](std::string_view a, std::string_view b) {
        return platform::ascii::EqualNoCase(a, b);
    };
    const std::string text =
        "[\xC3\x8A]\nk=upper\n[\xC3\xAA]\nk=lower\nK\xC3\x8A=key\n[Links]\n57=a\n";
    // The UTF-8 folding: "Ê" and "ê" are one name, so the first section wins.
    EXPECT_EQ(FindProfileValue(text, "\xC3\xAA", "k"), std::optional<std::string_view>("upper"));
    EXPECT_EQ(ListProfileSections(text).size(), 2u);
    // The comparison given: two names.
    EXPECT_EQ(FindProfileValue(text, "\xC3\xAA", "k", asciiOnly),
              std::optional<std::string_view>("lower"));
    EXPECT_EQ(FindProfileValue(text, "\xC3\xAA", "k\xC3\x8A", asciiOnly),
              std::optional<std::string_view>("key"));
    EXPECT_EQ(FindProfileValue(text, "\xC3\xAA", "k\xC3\xAA", asciiOnly), std::nullopt);
    EXPECT_EQ(FindProfileValue(text, "LINKS", "57", asciiOnly), std::optional<std::string_view>("a"));
    EXPECT_EQ(ListProfileSections(text, asciiOnly),
              (std::vector<std::string>{"\xC3\x8A", "\xC3\xAA", "Links"}));
    EXPECT_EQ(ListProfileKeys(text, "\xC3\xAA", asciiOnly),
              (std::vector<std::string>{"k", "K\xC3\x8A"}));
    EXPECT_EQ(ListProfileKeys(text, "\xC3\xAA"), std::vector<std::string>{"k"});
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

// What a whole-file read takes and what it refuses: a regular file within the limit is read;
// a file over the limit (a sparse one, so the test stays cheap) is refused as too large, with
// no part of it given; a FIFO and a folder are refused at once, never waited for.
TEST(ProfileReader, ReadsOnlyRegularFilesWithinTheLimit) {
    CTempDir dir("profile-reader");
    ASSERT_FALSE(dir.Path().empty());
    WriteFile(dir / "small.ini", "[L]\r\n57=a\r\n");
    const std::string large = dir / "large.ini";
    WriteFile(large, "[L]\n57=a\n");
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(platform::kMaxProfileBytes) + 1), 0);
    const std::string fifo = dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Row {
        std::string path;
        bool read;
        bool tooLarge;
        std::string bytes;
        const char* reason;
    };
    const Row rows[] = {
        {dir / "small.ini", true, false, "[L]\r\n57=a\r\n", "a regular file"},
        {large, false, true, "", "one byte over kMaxProfileBytes"},
        {fifo, false, false, "", "a FIFO with no writer"},
        {dir.Path(), false, false, "", "a folder"},
        {dir / "missing.ini", false, false, "", "a missing file"},
        {"", false, false, "", "no path"},
    };
    for (const Row& row : rows) {
        std::string bytes = "left from before";
        bool tooLarge = !row.tooLarge;
        auto reading = std::async(std::launch::async, [&] {
            return service::ReadProfileFile(row.path, bytes, &tooLarge);
        });
        if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Blocked in open(2): a writer lets it go, so that the test ends and says so.
            const int writer = ::open(row.path.c_str(), O_WRONLY | O_NONBLOCK);
            reading.wait();
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << row.reason << ": the read waited for the file";
            continue;
        }
        EXPECT_EQ(reading.get(), row.read) << row.reason;
        EXPECT_EQ(tooLarge, row.tooLarge) << row.reason;
        // The size first: a file over the limit taken whole would print 256 MiB.
        EXPECT_EQ(bytes.size(), row.bytes.size()) << row.reason;
        if (bytes.size() == row.bytes.size()) {
            EXPECT_EQ(bytes, row.bytes) << row.reason;
        }

        // The device file's opener says the same, and a refusal for size reaches the service
        // as such (ERROR_FILE_TOO_LARGE, not "not found").
        bool openerTooLarge = !row.tooLarge;
        const std::shared_ptr<service::IProfileText> text =
            service::ReadProfileText(row.path, &openerTooLarge);
        EXPECT_EQ(text != nullptr, row.read) << row.reason;
        EXPECT_EQ(openerTooLarge, row.tooLarge) << row.reason;
    }
}

}  // namespace
}  // namespace kavro::testing
