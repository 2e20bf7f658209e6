// What a started program makes of a program link's command line (handlers/program_line_cases.h,
// whose lines the core's tests check through the fake): the argument vector by the Windows
// splitting rules, as the posix layer splits the line before it starts the program.
#include <gtest/gtest.h>

#include "handlers/program_line_cases.h"
#include "platform/posix/cmdline.h"

namespace kavro::testing {
namespace {

TEST(ProgramLine, TheHelpFolderArrivesWithAndWithoutItsFinalBackslash) {
    for (const ProgramLineCase& c : ProgramLineCases())
        EXPECT_EQ(platform::posix::SplitWindowsCommandLine(c.line), c.argv)
            << c.helpDir << " / " << c.args << " / " << c.line;
}

}  // namespace
}  // namespace kavro::testing
