// The demo of examples/demo, as scripts/demo.sh runs it: every link of every device works,
// except the TA link, which the library recognises but has no action for.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

TEST(ToolDemo, EveryLinkOfEveryDeviceWorks) {
    ToolResult r = RunTool({"--registry", KAVRO_DEMO_REGISTRY, "--json", "check", "--all-devices"});
    nlohmann::json j = r.Json();
    ASSERT_TRUE(j.is_object()) << r;
    EXPECT_GE(j["devices"].size(), 3u);
    for (const auto& d : j["devices"]) {
        EXPECT_TRUE(d["databases_found"]) << d;
        EXPECT_GT(d["links"].get<int>(), 15) << d;
        for (const auto& b : d["broken"])
            EXPECT_EQ(b["reason"], "TA links have no action") << d["device"] << ": " << b;
    }
}

TEST(ToolDemo, HoldsEveryLinkType) {
    std::set<std::string> codes;
    for (const char* link : {"100", "150", "110", "111", "200", "300", "250", "400", "500"}) {
        ToolResult r = RunTool({"--registry", KAVRO_DEMO_REGISTRY, "--json", "explain", link,
                                "--device", "#Tarnwick#M100"});
        codes.insert(r.Json()["type_code"].get<std::string>());
    }
    std::set<std::string> all{"WH", "HH", "WE", "WX", "SE", "WL", "TD", "TE", "TA"};
    EXPECT_EQ(codes, all);
}

}  // namespace
}  // namespace kavro::tool::testing
