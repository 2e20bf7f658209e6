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
    };
    for (const TextRow& row : rows) {
        ASSERT_NE(FindMessageText(row.id), nullptr) << row.id;
        EXPECT_EQ(FindMessageText(row.id), row.text) << row.id;
    }
}

}  // namespace
}  // namespace kavro
