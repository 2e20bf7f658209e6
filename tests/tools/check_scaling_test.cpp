// check reads each database once for the whole run, however many links it holds: counted as
// the opens of the database that strace sees, a figure the machine's load cannot change.
// Reading the database anew for every link would open it thousands of times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

struct Suite {
    CToolFolder folder;
    std::string devices;
};

// `links` web links (they pass their test touching nothing but the databases), each named.
void Make(Suite& s, int links) {
    const std::string help = s.folder.MakeDirectory("help");
    std::string names = "[LinkNames]\n", records = "[Links]\n";
    for (int i = 1; i <= links; ++i) {
        names += "Link " + std::to_string(i) + "=" + std::to_string(i) + "\n";
        records += std::to_string(i) + "=Link " + std::to_string(i) +
                   ",WL,http://www.example.com/vistane/" + std::to_string(i) + "\n";
    }
    s.folder.Write("help/zvqkav10.kdb", names + records);
    s.devices = s.folder.Write("devices.ini",
                               "[#T#M1]\n$HelpDir$=" + help + "\n");
}

// The opens of the primary database in one `check` run of the suite.
int DatabaseOpens(Suite& s, int expectedChecked) {
    const std::string trace = s.folder.Path("strace.txt");
    ToolResult r = RunProgram({"/usr/bin/strace", "-f", "--seccomp-bpf", "-qq", "-e", "trace=open,openat", "-o", trace,
                               KAVRO_TOOL_PATH, "--devices", s.devices, "--json", "check",
                               "--device", "#T#M1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.Json()["checked"], expectedChecked);
    std::ifstream in(trace);
    int opens = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("zvqkav10.kdb") != std::string::npos && line.find("= -1") == std::string::npos)
            ++opens;
    return opens;
}

bool HaveStrace() { return ::access("/usr/bin/strace", X_OK) == 0; }

TEST(ToolCheckScaling, EachDatabaseIsReadOnceWhateverItsSize) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    Suite small, large;
    Make(small, 2000);
    Make(large, 20000);
    const int opensSmall = DatabaseOpens(small, 4000);
    const int opensLarge = DatabaseOpens(large, 40000);
    std::printf("check: the database opened %d times for 2,000 links, %d for 20,000\n",
                opensSmall, opensLarge);
    EXPECT_GE(opensSmall, 1);
    EXPECT_LE(opensSmall, 4) << "the database is read again and again";
    EXPECT_EQ(opensLarge, opensSmall) << "the reads grow with the links";
}

}  // namespace
}  // namespace kavro::tool::testing
