// The win32 backend's message texts under Wine: LoadStringA from the program's string table.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

TEST(Win32Messages, EveryTableEntryLoadsFromTheStringTableExactly) {
    int entries = 0;
    for (const MessageEntry* entry = kMessageTable; entry->text != nullptr; ++entry, ++entries) {
        char buffer[512];
        // The return value counts the characters without the closing NUL, so it is compared with
        // strlen and not strlen + 1.
        int const copied = g_platform.LoadStringA(static_cast<UINT>(entry->id), buffer,
                                                  sizeof buffer);
        EXPECT_EQ(copied, static_cast<int>(std::strlen(entry->text))) << entry->id;
        EXPECT_EQ(std::string(buffer, copied > 0 ? copied : 0), entry->text) << entry->id;
    }
    // 23300 to 23331 is 32 IDs; without 23320, 23328 and 23329 that leaves 29. The count also
    // catches a table cut short by an early null text, which would end the loop with no failure.
    EXPECT_EQ(entries, 29);  // 23300..23331 less the three IDs the table skips
}

TEST(Win32Messages, IdsTheTableSkipsDoNotExist) {
    // 23299 and 23332 lie just outside the range at either end; the other three are the gaps
    // inside it.
    for (UINT id : {23299u, 23320u, 23328u, 23329u, 23332u}) {
        char buffer[64] = "untouched";
        EXPECT_EQ(g_platform.LoadStringA(id, buffer, sizeof buffer), 0) << id;
    }
}

TEST(Win32Messages, ACopyStopsOneShortOfTheBufferAndEndsWithNul) {
    char buffer[6];
    // The fill makes sure that a zero found after the text was written by the call and was not
    // there by chance.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(g_platform.LoadStringA(IDS_CAPTION, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "KAVRO");
    EXPECT_EQ(g_platform.LoadStringA(IDS_CAPTION, buffer, 0), 0);
    EXPECT_EQ(g_platform.LoadStringA(IDS_CAPTION, nullptr, 10), 0);
}

}  // namespace
}  // namespace kavro::testing::win32
