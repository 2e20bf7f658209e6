// The Windows command-line splitter's case table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/cmdline.h"

namespace kavro::testing {
namespace {

using platform::posix::SplitWindowsCommandLine;
using Args = std::vector<std::string>;

struct Row {
    // Raw literals keep backslashes and quotes as typed, while the tab row needs an ordinary
    // literal for its \t; a line containing )" would end a raw literal early.
    const char* line;
    // Compared as a whole, so number, order and text of the arguments must all match; {} means not
    // even a program name.
    Args expected;
    const char* reason;
};

TEST(WindowsCommandLine, CaseTable) {
    // The first word follows rules of its own: in "C:\dir\"x the backslash stays and the quote
    // closes, giving C:\dir\x, where a later argument would get a literal quote. In a later
    // argument, a\\"b c" halves two backslashes to one, then the quote opens and keeps the blank:
    // a\b c.
    const Row rows[] = {
        {R"("C:\Tools\a.exe" )", {R"(C:\Tools\a.exe)"}, "the program link's form: quoted, one blank"},
        {R"("C:\Program Files\App\a.exe" -x "y z")", {R"(C:\Program Files\App\a.exe)", "-x", "y z"},
         "blanks inside the quoted program name"},
        {R"(a.exe b c)", {"a.exe", "b", "c"}, "plain words"},
        {"a.exe\tb  \t c", {"a.exe", "b", "c"}, "runs of blanks and tabs separate"},
        {"a.exe b   ", {"a.exe", "b"}, "trailing blanks make no argument"},
        {R"(a.exe "")", {"a.exe", ""}, "an empty quoted argument"},
        {R"(a.exe a\b c\\d)", {"a.exe", R"(a\b)", R"(c\\d)"}, "backslashes alone are plain"},
        {R"(a.exe a\"b)", {"a.exe", R"(a"b)"}, "an odd backslash before a quote: a literal quote"},
        {R"(a.exe a\\"b c")", {"a.exe", R"(a\b c)"}, "an even count: half, and the quote opens"},
        {R"(a.exe a\\\"b)", {"a.exe", R"(a\"b)"}, "three backslashes and a quote"},
        {R"(a.exe "c:\dir\\")", {"a.exe", R"(c:\dir\)"}, "a quoted directory ending in a backslash"},
        {R"(a.exe "a""b")", {"a.exe", R"(a"b)"}, "a doubled quote inside quotes: one quote"},
        {R"(a.exe "a"b)", {"a.exe", "ab"}, "quoted and plain parts join"},
        {R"(a.exe "unterminated arg)", {"a.exe", "unterminated arg"}, "an open quote runs to the end"},
        {R"("C:\a b\x.exe"tail y)", {R"(C:\a b\x.exetail)", "y"}, "text after the program's quote"},
        {R"(C:\dir\a.exe\ x)", {R"(C:\dir\a.exe\)", "x"}, "the program name takes backslashes as they are"},
        {R"("C:\dir\"x)", {R"(C:\dir\x)"}, "no escapes in the program name"},
        {"", {}, "an empty line"},
        {"   ", {}, "blanks only"},
        {"  a.exe", {"a.exe"}, "leading blanks"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch; the reason and line tell which row
    // failed.
    for (const Row& row : rows)
        EXPECT_EQ(SplitWindowsCommandLine(row.line), row.expected) << row.reason << ": " << row.line;
}

}  // namespace
}  // namespace kavro::testing
