// The profile read of the posix backend: the shared contract table (the same rows run under
// Wine against Windows' own reader), and what the posix call adds around the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/platform.h"
#include "platform/posix/profile_cache.h"
#include "platform/profile_contract.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::CPosixPlatform;

static_assert(std::string_view(detail::kLongCut).size() == 259);
static_assert(std::string_view(detail::kLongQuotedCut).size() == 259);

TEST(PosixProfile, ContractTable) {
    CPosixPlatform platform;
    CTempDir dir;
    int n = 0;
    for (const ProfileContractRow& row : kProfileContract) {
        const std::string file = dir / ("row" + std::to_string(n++) + ".ini");
        WriteFile(file, row.bytes);
        std::string buffer(row.bufferSize + 8, '\x7f');
        const auto got = platform.GetPrivateProfileStringA(row.section, row.key, row.defaultText,
                                                           buffer.data(), row.bufferSize,
                                                           file.c_str());
        EXPECT_EQ(std::string(buffer.c_str()), std::string(row.expected)) << row.reason;
        EXPECT_EQ(got, row.expected.size()) << row.reason;
    }
}

// The same rows through files the layer keeps parsed: the first read after a file is kept is
// the reader's scan of the kept text, the next ones are answered by the kept parse's index.
TEST(PosixProfile, ContractTableThroughKeptFiles) {
    CPosixPlatform platform;
    CTempDir dir;
    platform::posix::ClearProfileCache();
    std::vector<std::string> files;
    for (const ProfileContractRow& row : kProfileContract) {
        files.push_back(dir / ("row" + std::to_string(files.size()) + ".ini"));
        WriteFile(files.back(), row.bytes);
    }
    // Past the window in which a change could still carry the times of the one before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Row by row, as the cache keeps a few files at a time.
    size_t n = 0;
    for (const ProfileContractRow& row : kProfileContract) {
        for (int pass = 0; pass < 3; ++pass) {
            std::string buffer(row.bufferSize + 8, '\x7f');
            const auto got = platform.GetPrivateProfileStringA(
                row.section, row.key, row.defaultText, buffer.data(), row.bufferSize,
                files[n].c_str());
            EXPECT_EQ(std::string(buffer.c_str()), std::string(row.expected))
                << row.reason << ", pass " << pass;
            EXPECT_EQ(got, row.expected.size()) << row.reason << ", pass " << pass;
        }
        ++n;
    }
    const platform::posix::ProfileCacheCounts counts = platform::posix::GetProfileCacheCounts();
    EXPECT_EQ(counts.nReads, files.size()) << "each file read once, then kept";
    EXPECT_EQ(counts.nHits, 2 * files.size());
}

// Names beyond ASCII in either case, and keys that start with ";", as the kept parse's index
// answers them (its names are folded as the reader compares them, and a ";" line is an entry
// like any other): fresh, by the scan of the kept text, then by the index.
TEST(PosixProfile, KeptIndexFoldsLettersBeyondAsciiAndKeepsSemicolonKeys) {
    CPosixPlatform platform;
    CTempDir dir;
    platform::posix::ClearProfileCache();
    const struct {
        const char* section;  // in the file
        const char* key;
        const char* askedSection;
        const char* askedKey;
        const char* expected;  // "-" for the default
        const char* reason;
    } rows[] = {
        {"\xC3\x9C" "bersicht", "\xC3\x84nderung", "\xC3\xBC" "BERSICHT", "\xC3\xA4NDERUNG", "v0",
         "Latin-1 capitals and small letters"},
        {"\xC5\xA0koda", "\xC4\xB9", "\xC5\xA1KODA", "\xC4\xBA", "v1", "Latin Extended-A"},
        {"\xCE\xA3\xCE\xA9", "\xCE\x86", "\xCF\x82\xCF\x89", "\xCE\xAC", "v2",
         "Greek, final sigma"},
        {"\xD0\x96\xD0\x81", "\xD2\x90", "\xD0\xB6\xD1\x91", "\xD2\x91", "v3", "Cyrillic"},
        {"\xC4\xB0stanbul", "\xC3\x9F", "istanbul", "ss", "-", "dotted I and sharp s stay"},
        {"\xC3\x9C", "\xC3\x97", "\xC3\x9C", "\xC3\xB7", "-", "signs are no letters"},
        {"Bytes\xC3", "k\xFF", "bytes\xC3", "K\xFF", "v6", "bytes that are no UTF-8 as bytes"},
        {"Semi", ";a", "semi", ";A", "v7", "a key that starts with ;"},
        {"Semi2", "; b c", "SEMI2", "; B C", "v8", "with blanks inside"},
        {"Semi3", ";", "semi3", ";", "v9", "; alone"},
    };
    std::string text;
    for (size_t i = 0; i < std::size(rows); ++i) {
        text += std::string("[") + rows[i].section + "]\n";
        if (i >= 7) text += "  ";  // blanks before a ";" key
        text += std::string(rows[i].key) + "=v" + std::to_string(i) + "\n";
    }
    const std::string file = dir / "names.ini";
    WriteFile(file, text);
    const auto ask = [&](int pass) {
        for (const auto& row : rows) {
            char buffer[260];
            platform.GetPrivateProfileStringA(row.askedSection, row.askedKey, "-", buffer, 260,
                                              file.c_str());
            EXPECT_STREQ(buffer, row.expected) << row.reason << ", pass " << pass;
        }
    };
    ask(0);  // just written: read anew, not kept
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    for (int pass = 1; pass < 4; ++pass) ask(pass);
    EXPECT_GE(platform::posix::GetProfileCacheCounts().nHits, 2 * std::size(rows))
        << "the later passes are answered by the kept parse";
}

TEST(PosixProfile, PathWithBackslashesIsConverted) {
    CPosixPlatform platform;
    CTempDir dir;
    WriteFile(dir / "help/zvqkav10.kdb", "[Links]\r\n57=,WH,RF,0\r\n");
    char buffer[260];
    const std::string path = dir.Path() + "/help\\zvqkav10.kdb";
    EXPECT_EQ(platform.GetPrivateProfileStringA("Links", "57", "KeyNotFound!", buffer, 260,
                                                path.c_str()),
              8u);
    EXPECT_STREQ(buffer, ",WH,RF,0");
}

TEST(PosixProfile, UnreadableFilesGiveTheDefault) {
    CPosixPlatform platform;
    CTempDir dir;
    struct Row {
        const char* file;
        const char* reason;
    };
    const std::string missing = dir / "missing.kdb";
    const Row rows[] = {
        {"", "an empty path"},
        {missing.c_str(), "a file that does not exist"},
        {dir.Path().c_str(), "a directory"},
        {nullptr, "no file name: there is no win.ini to fall back on"},
    };
    for (const Row& row : rows) {
        char buffer[260];
        EXPECT_EQ(platform.GetPrivateProfileStringA("Links", "57", "KeyNotFound!", buffer, 260,
                                                    row.file),
                  12u)
            << row.reason;
        EXPECT_STREQ(buffer, "KeyNotFound!") << row.reason;
    }
}

TEST(PosixProfile, NoBufferCopiesNothing) {
    CPosixPlatform platform;
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(platform.GetPrivateProfileStringA("L", "k", "def", nullptr, 10, "/nonexistent"), 0u);
    EXPECT_EQ(platform.GetPrivateProfileStringA("L", "k", "def", buffer, 0, "/nonexistent"), 0u);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(PosixProfile, NullDefaultIsEmpty) {
    CPosixPlatform platform;
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(platform.GetPrivateProfileStringA("L", "k", nullptr, buffer, 8, "/nonexistent"), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(PosixProfile, ListsOfKeysAndSections) {
    CPosixPlatform platform;
    CTempDir dir;
    using platform::DWORD;
    struct Row {
        const char* bytes;
        const char* section;  // null: the list of sections
        const char* defaultText;
        size_t bufferSize;
        DWORD expectedLength;
        std::string expected;  // the start of the buffer, the closing nuls included
        const char* reason;
    };
    const Row rows[] = {
        {"[Links]\n57=a\nfoo\n58 = b\n[Other]\nx=1\n", "Links", "def", 64, 6,
         std::string("57\0" "58\0" "\0", 7), "a null key lists the keys of the section"},
        {"[Links]\n57=a\n[Products]\n1=M100,a\n[links]\n", nullptr, "def", 64, 15,
         std::string("Links\0Products\0\0", 16), "a null section lists the sections"},
        // size - 2, as Windows reports a cut list
        {"[Links]\nabcdef=1\nghijkl=2\n", "Links", "", 10, 8, std::string("abcdef\0g\0\0", 10),
         "a list that does not fit ends with two nuls"},
        {"[Links]\nab=1\nc=2\n", "Links", "", 4, 2, std::string("ab\0\0", 4),
         "a list that fills the buffer exactly before the cut"},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string file = dir / ("db" + std::to_string(n++) + ".ini");
        WriteFile(file, row.bytes);
        std::string buffer(row.bufferSize, 'x');
        const auto got = platform.GetPrivateProfileStringA(
            row.section, nullptr, row.defaultText, buffer.data(),
            static_cast<DWORD>(row.bufferSize), file.c_str());
        EXPECT_EQ(got, row.expectedLength) << row.reason;
        EXPECT_EQ(buffer.substr(0, row.expected.size()), row.expected) << row.reason;
    }
}

TEST(PosixProfile, MissingSectionListsNothing) {
    CPosixPlatform platform;
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(platform.GetPrivateProfileStringA("Links", nullptr, "def", buffer, 8,
                                                "/nonexistent"),
              0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '\0');
}

TEST(PosixProfile, FileIsReadAnewOnEveryCall) {
    CPosixPlatform platform;
    CTempDir dir;
    const std::string file = dir / "db.ini";
    char buffer[16];
    WriteFile(file, "[L]\nk=one\n");
    platform.GetPrivateProfileStringA("L", "k", "", buffer, 16, file.c_str());
    EXPECT_STREQ(buffer, "one");
    WriteFile(file, "[L]\nk=two\n");
    platform.GetPrivateProfileStringA("L", "k", "", buffer, 16, file.c_str());
    EXPECT_STREQ(buffer, "two");
}

}  // namespace
}  // namespace kavro::testing
