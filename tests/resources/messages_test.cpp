// The message table: the IDs that exist, the ones skipped, and texts whose blanks matter.
#include <gtest/gtest.h>

#include <string>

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
        // the rest of the table: stored texts, spelling and capitals included, are what
        // callers and logs have always seen
        {23300, "KAVRO"},
        {23302, "Invalid link ID"},
        {23303, "Can't load or aquire device information."},
        {23305, "Nonexistent or invalid link"},
        {23306, "Invalid link type (%s)"},
        {23307, "WH link failure (%s)"},
        {23308, "TD link failure (%s)"},
        {23309, "Missing or invalid help directory (%s)"},
        {23310, "WE Link failure (%s)"},  // capital L, unlike WX
        {23311, "WX link failure (%s)"},
        {23312, "SE Link failure (%s)"},
        {23313, "Invalid model Id (%s)"},
        {23314, "Missing or invalid file %s."},
        {23315, "Error: "},  // trailing blank
        {23316, "Invalid device Id (%s)"},
        {23318, "Unknown or couldn't get help directory from device information."},
        {23323, "Macro %s is unknown or was expanded to a null string."},
        {23324, "Missing or invalid directory (%s)"},
        {23325, "Couldn't open the default Web browser for: %s."},
        {23326, "HH link failure (%s)"},
        {23327, "Couldn't open the tour for: %s."},
        {23330,
         "Unknown or couldn't get product database registry information from device information."},
    };
    for (const TextRow& row : rows) {
        ASSERT_NE(FindMessageText(row.id), nullptr) << row.id;
        EXPECT_EQ(FindMessageText(row.id), row.text) << row.id;
    }
}

}  // namespace
}  // namespace kavro
