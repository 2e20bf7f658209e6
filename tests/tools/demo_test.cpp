// The demo of examples/demo, as scripts/demo.sh runs it: every link of every device works,
// except, on a machine without lp, the print link; its HH links land on the topics of the guide.chm that the build
// compiles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

TEST(ToolDemo, EveryLinkOfEveryDeviceWorks) {
    // The sample passes its own check: nothing broken, exit 0 (links that need what this
    // machine lacks are not openable here, which is no failure).
    ToolResult r = RunTool({"--registry", KAVRO_DEMO_REGISTRY, "--json", "check", "--all-devices"});
    nlohmann::json j = r.Json();
    ASSERT_TRUE(j.is_object()) << r;
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(j["broken"], 0) << r;
    EXPECT_GE(j["devices"].size(), 3u);
    for (const auto& d : j["devices"]) {
        EXPECT_TRUE(d["databases_found"]) << d;
        EXPECT_GT(d["links"].get<int>(), 15) << d;
        EXPECT_TRUE(d["broken"].empty()) << d["device"] << ": " << d["broken"];
    }
}

TEST(ToolDemo, HoldsEveryLinkType) {
    std::set<std::string> codes;
    for (const char* link : {"100", "150", "110", "111", "200", "300", "250", "400"}) {
        ToolResult r = RunTool({"--registry", KAVRO_DEMO_REGISTRY, "--json", "explain", link,
                                "--device", "#Tarnwick#M100"});
        codes.insert(r.Json()["type_code"].get<std::string>());
    }
    // The TA link, which opens nothing anywhere, is in a database of its own that no device
    // reads, so that the demo's devices have nothing broken.
    const std::string reserved = std::string(KAVRO_DEMO_HELP) + "/../reserved/zvqkav10.kdb";
    ToolResult ta = RunTool({"db", "get", reserved, "Links", "500"});
    EXPECT_EQ(ta.out, "Reserved,TA,%helpdir%\\\\docs\\\\readme.txt\n") << ta;
    if (ta.out.find(",TA,") != std::string::npos) codes.insert("TA");
    std::set<std::string> all{"WH", "HH", "WE", "WX", "SE", "WL", "TD", "TE", "TA"};
    EXPECT_EQ(codes, all);
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The demo's opener writes "demo opener: would open ARGUMENT (from FOLDER)" on standard error,
// which the tool passes on. The file that the file:// URL it was given shows, or "": the
// viewer page of the unpacked copy ("<copy>/$kavro/viewer.htm#topic.htm") shows the topic its
// fragment names.
std::string OpenedFile(const std::string& err) {
    const std::string mark = "demo opener: would open file://";
    const size_t at = err.find(mark);
    if (at == std::string::npos) return "";
    const size_t start = at + mark.size();
    const std::string url = err.substr(start, err.find(' ', start) - start);
    const size_t hash = url.find('#');
    const std::string path = PercentDecoded(url.substr(0, hash));
    const std::string page = "/$kavro/viewer.htm";
    if (hash == std::string::npos || !path.ends_with(page)) return path;
    const std::string topic = PercentDecoded(url.substr(hash + 1));
    return path.substr(0, path.size() - page.size()) + "/" + topic.substr(0, topic.find('#'));
}

TEST(ToolDemo, HhLinksLandOnTheirTopicsOfTheCompiledGuide) {
    struct Row {
        const char* link;
        const char* title;  // the <title> of the topic the link must show
    } rows[] = {
        {"150", "Getting started"},               // context number 150 of the map
        {"155", "Calibrating the scanner head"},  // 155
        {"156", "Scanning"},                      // 156
        {"154", "Vistane User Guide"},            // command 11: the default topic
    };
    CToolFolder cache;
    for (const Row& row : rows) {
        ToolResult r = RunTool({"--registry", KAVRO_DEMO_REGISTRY, "open", row.link, "--device",
                                "#Tarnwick#M100"},
                               WithEnv({{"XDG_CACHE_HOME", cache.Root()}}));
        EXPECT_EQ(r.status, 0) << r;
        const std::string file = OpenedFile(r.err);
        ASSERT_EQ(file.rfind(cache.Root() + "/kavro/chm/", 0), 0u) << r;
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(std::string("<title>") + row.title + "</title>"),
                  std::string::npos)
            << row.link << ": " << file << "\n" << text.str();
    }
}

// The link IDs of the [Links] section of a database of the demo's help folder.
std::vector<std::string> LinkIds(const std::string& file) {
    std::ifstream in(std::string(KAVRO_DEMO_HELP) + "/" + file);
    std::vector<std::string> ids;
    bool links = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') links = line.rfind("[Links]", 0) == 0;
        const size_t equals = line.find('=');
        if (links && equals != std::string::npos && equals > 0 &&
            line.find_first_not_of("0123456789") == equals)
            ids.push_back(line.substr(0, equals));
    }
    return ids;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// What the demo says after its check: link 201 (the print verb) is the one link that a machine
// without lp cannot open, and check says so; every link but it opens on this machine, through the demo's own opener, WinHelp viewer, program and link library. Link
// 201 is never opened here: it would print.
TEST(ToolDemo, EveryOtherLinkOpensWithTheDemosPrograms) {
    ToolResult check = RunTool({"--registry", KAVRO_DEMO_REGISTRY, "--json", "check", "--device",
                                "#Tarnwick#M100"});
    nlohmann::json j = check.Json();
    ASSERT_TRUE(j.is_object()) << check;
    std::set<int> unopenable;
    for (const auto& d : j["devices"])
        for (const auto& f : d["not_openable"]) unopenable.insert(f["link_id"].get<int>());
    EXPECT_EQ(unopenable, OnPath("lp") ? std::set<int>{} : std::set<int>{201}) << check;

    std::vector<std::string> ids = LinkIds("zvqkav10.kdb");
    for (const std::string& id : LinkIds("zvokav08.m100")) ids.push_back(id);
    ASSERT_GT(ids.size(), 15u);
    CToolFolder cache;
    for (const std::string& id : ids) {
        if (id == "201") continue;
        ToolResult r = RunTool({"--registry", KAVRO_DEMO_REGISTRY, "open", id, "--device",
                                "#Tarnwick#M100"},
                               WithEnv({{"XDG_CACHE_HOME", cache.Root()}}));
        EXPECT_EQ(r.status, 0) << "link " << id << ": " << r;
    }
}

}  // namespace
}  // namespace kavro::tool::testing
