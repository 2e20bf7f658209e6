// The message table: the IDs that exist, the ones skipped, texts whose blanks matter, and the
// resource script of the Windows build, which carries the same texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "resources/messages.h"

namespace kavro {
namespace {

TEST(MessageTable, HoldsEveryIdInOrderAndSkipsTheGaps) {
    int previous = 0;
    int count = 0;
    for (const MessageEntry* entry = kMessageTable; entry->text != nullptr; ++entry) {
        EXPECT_GT(entry->id, previous);
        EXPECT_GE(entry->id, 23300);
        EXPECT_LE(entry->id, 23331);
        previous = entry->id;
        ++count;
    }
    EXPECT_EQ(count, 29);
    for (int missing : {23320, 23328, 23329, 23299, 23332})
        EXPECT_EQ(FindMessageText(missing), nullptr) << missing;
}

struct TextRow {
    int id;
    std::string text;
};

TEST(MessageTable, TextsAreExactlyAsShown) {
    const TextRow rows[] = {
        {23301, "KAVRO Link Error"},
        {23304, "Missing or invalid link database (%s) "},  // trailing blank
        {23317, "Unknown or  couldn't get Device Id from device information."},  // two blanks
        {23319, "(Link ID:  %d)\n\n"},
        {23321, "KAVRO link information missing. "},
        {23322, "Unknown or could't get KAVRO database directory from device information."},
        {23331, "(Context ID: %s)\n\n"},
        {23315, "Error: "},  // trailing blank
    };
    for (const TextRow& row : rows) {
        ASSERT_NE(FindMessageText(row.id), nullptr) << row.id;
        EXPECT_EQ(FindMessageText(row.id), row.text) << row.id;
    }
}

TEST(MessageTable, NamesAreTheEnumsOwn) {
    EXPECT_EQ(IDS_KAVRO, 23300);
    EXPECT_EQ(IDS_CAPTION, 23301);
    EXPECT_EQ(IDS_LINE_CONTEXT_ID, 23331);
    EXPECT_STREQ(kMessageTable[1].name, "IDS_CAPTION");
    for (const MessageEntry* entry = kMessageTable; entry->text != nullptr; ++entry)
        EXPECT_EQ(std::string(entry->name).rfind("IDS_", 0), 0u) << entry->id;
}

#ifdef KAVRO_MESSAGES_RC_FILE
// One entry line of the STRINGTABLE, `    23301, "KAVRO Link Error"`, as the resource compiler
// reads it (\n, \t and \\ escapes, "" for a quotation mark), or {-1, line} for another form.
std::pair<int, std::string> ParseEntry(const std::string& line) {
    const std::pair<int, std::string> bad{-1, line};
    size_t at = line.find_first_not_of(' ');
    const size_t comma = line.find(", \"");
    if (at == std::string::npos || comma == std::string::npos || comma == at ||
        line.size() < comma + 4 || line.back() != '"')
        return bad;
    const std::string digits = line.substr(at, comma - at);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return bad;
    std::string text;
    const size_t end = line.size() - 1;
    for (at = comma + 3; at < end; ++at) {
        const char c = line[at];
        if (c == '"') {
            if (at + 1 >= end || line[at + 1] != '"') return bad;
            text += '"';
            ++at;
        } else if (c == '\\') {
            if (at + 1 >= end) return bad;
            const char next = line[++at];
            if (next == 'n') text += '\n';
            else if (next == 't') text += '\t';
            else if (next == '\\') text += '\\';
            else return bad;
        } else {
            text += c;
        }
    }
    return {std::stoi(digits), text};
}
#endif

// The Windows DLL's texts come from the resource script that the configuration writes from the
// table; the Windows tree's own tests compare what LoadStringA loads from it with the table.
TEST(MessageTable, TheResourceScriptCarriesTheSameTexts) {
#ifndef KAVRO_MESSAGES_RC_FILE
    GTEST_SKIP() << "the script is read in the Linux tree; the Windows tree loads its strings";
#else
    std::ifstream in(KAVRO_MESSAGES_RC_FILE, std::ios::binary);
    ASSERT_TRUE(in) << KAVRO_MESSAGES_RC_FILE;
    std::vector<std::pair<int, std::string>> script;
    std::string line;
    int blocks = 0;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "BEGIN") {
            inside = true;
            ++blocks;
        } else if (line == "END") {
            inside = false;
        } else if (inside) {
            script.push_back(ParseEntry(line));
        }
    }
    EXPECT_EQ(blocks, 1);
    std::vector<std::pair<int, std::string>> table;
    for (const MessageEntry* entry = kMessageTable; entry->text != nullptr; ++entry)
        table.emplace_back(entry->id, entry->text);
    EXPECT_EQ(script, table);
#endif
}

}  // namespace
}  // namespace kavro
