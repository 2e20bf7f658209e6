// check reads each database once for the whole run: 20,000 links cost about ten times what
// 2,000 cost. Reading the database anew for every link would make the ratio about a hundred.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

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

double Seconds(const Suite& s, int expectedChecked) {
    auto start = std::chrono::steady_clock::now();
    ToolResult r = RunTool({"--devices", s.devices, "--json", "check", "--device", "#T#M1"});
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.Json()["checked"], expectedChecked);
    return t;
}

TEST(ToolCheckScaling, TenTimesTheLinksCostAboutTenTimesAsMuch) {
    Suite small, large;
    Make(small, 2000);
    Make(large, 20000);
    // The best of three runs of each: the machine is shared, the best run is the honest one.
    double t2k = 1e9, t20k = 1e9;
    for (int i = 0; i < 3; ++i) {
        t2k = std::min(t2k, Seconds(small, 4000));
        t20k = std::min(t20k, Seconds(large, 40000));
    }
    const double ratio = t20k / t2k;
    RecordProperty("seconds_2000", std::to_string(t2k));
    RecordProperty("seconds_20000", std::to_string(t20k));
    std::printf("check: 2,000 links %.3f s, 20,000 links %.3f s, ratio %.1f\n", t2k, t20k, ratio);
    EXPECT_LT(ratio, 25.0) << "2,000 links: " << t2k << " s, 20,000 links: " << t20k << " s";
}

}  // namespace
}  // namespace kavro::tool::testing
