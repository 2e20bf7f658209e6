// list, search, doctor, and --device left out (the current device).
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

TEST(ToolList, OneLinkALineWithNamesTypeTitleTargetAndDatabase) {
    CSuite suite;
    ToolResult r = suite.Run({"list", "--device", "#Tarnwick#M100"});
    EXPECT_EQ(r.status, 0) << r;
    const std::string db = suite.help + "/zvqkav10.kdb";
    EXPECT_NE(r.out.find("120\tScanning\tWH\tScanning\tTS\t" + db + "\n"), std::string::npos) << r;
    EXPECT_NE(r.out.find("60\tReadme\tSE\tReadme\t" + suite.help + "/docs/readme.txt\t" + db + "\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.out.find("61\t-\tWL\tWeb\thttp://www.example.com/a?b=1\t" + db + "\n"), std::string::npos) << r;
    // The product database's link, with its own name.
    EXPECT_NE(r.out.find("80\tProduct doc\tSE\tProduct document\t" + suite.help +
                         "/docs/p100.txt\t" + suite.help + "/zvokav08.p100\n"),
              std::string::npos)
        << r;
    int lines = 0;
    for (char c : r.out) lines += c == '\n';
    EXPECT_EQ(lines, 15);
    EXPECT_EQ(r.out.find('\\'), std::string::npos) << r;  // paths as the file system sees them

    nlohmann::json j = suite.Run({"--json", "list", "--device", "#Tarnwick#M100"}).Json();
    ASSERT_EQ(j["links"].size(), 15u);
    EXPECT_EQ(j["links"][0]["link_id"], 57);
    EXPECT_EQ(j["links"][0]["type_code"], "WH");
    EXPECT_EQ(j["links"][0]["title"], "Contents");
    EXPECT_EQ(j["links"][0]["database"], db);
}

TEST(ToolSearch, MatchesNameTitleOrTargetInAnyCase) {
    CSuite suite;
    struct {
        const char* text;
        std::vector<int> ids;
    } const cases[] = {
        {"scanning", {120}},       // name and title, any case
        {"README", {60, 64}},      // the name of 60, the target of 64
        {"example.com", {61}},     // target
        {"product", {80}},         // title of the product database's link
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        ToolResult r = suite.Run({"--json", "search", c.text, "--device", "#Tarnwick#M100"});
        EXPECT_EQ(r.status, c.ids.empty() ? 1 : 0) << c.text << r;
        std::vector<int> ids;
        const nlohmann::json j = r.Json();
        for (const auto& l : j["links"]) ids.push_back(l["link_id"]);
        EXPECT_EQ(ids, c.ids) << c.text;
    }
}

TEST(ToolDevice, LeftOutItMeansTheCurrentDevice) {
    CSuite suite;  // CurrentDevice=Tarnwick#M100
    ToolResult r = suite.Run({"--json", "test", "80"});  // only the M100's product database holds 80
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.Json()["device"], "#Tarnwick#M100");
    ToolResult c = suite.Run({"--json", "check"});
    EXPECT_EQ(c.Json()["devices"][0]["device"], "#Tarnwick#M100") << c;
    ToolResult l = suite.Run({"list"});
    EXPECT_NE(l.out.find("80\tProduct doc"), std::string::npos) << l;
}

TEST(ToolDevice, ADoubledHashInTheCurrentDeviceIsNamedNotSilent) {
    CToolFolder f;
    const std::string devices =
        f.Write("devices.ini", "[Service]\nCurrentDevice=#Tarnwick#M100\n[#Tarnwick#M100]\n$HelpDir$=/x\n");
    ToolResult r = RunTool({"--devices", devices, "test", "57"});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("\"##Tarnwick#M100\", which matches no device; write "
                         "CurrentDevice=Tarnwick#M100"),
              std::string::npos)
        << r;
    ToolResult d = RunTool({"--devices", devices, "devices"});
    EXPECT_NE(d.out.find("CurrentDevice=#Tarnwick#M100 starts with '#'"), std::string::npos) << d;
    ToolResult doc = RunTool({"--devices", devices, "--json", "doctor"});
    EXPECT_EQ(doc.status, 1) << doc;
    bool flagged = false;
    const nlohmann::json report = doc.Json();
    for (const auto& c : report["checks"])
        if (c["topic"] == "current device") {
            flagged = c["status"] == "problem";
            EXPECT_EQ(c["fix"], "write CurrentDevice=Tarnwick#M100 (without the leading '#')");
        }
    EXPECT_TRUE(flagged) << doc;
}

TEST(ToolDoctor, AllInOrderExits0) {
    CSuite suite;
    CToolFolder bin;
    bin.Write("lp", "#!/bin/sh\nexit 0\n", true);
    // The M100 alone: the suite's #Bare#B1 has no product database at all, which doctor
    // counts as a problem (ToolProductDb in admin_problems_test.cpp).
    ToolResult r = suite.Run({"doctor", "--device", "#Tarnwick#M100"},
                             WithEnv({{"PATH", bin.Root() + ":/usr/bin:/bin"}}));
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find("ok       registry file: " + suite.registry + " (--registry): parsed\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.out.find("ok       current device: CurrentDevice=Tarnwick#M100 -> #Tarnwick#M100"),
              std::string::npos)
        << r;
    EXPECT_NE(r.out.find("ok       lp: lp -> " + bin.Path("lp") + "\n"), std::string::npos) << r;
    EXPECT_NE(r.out.find("ok       device #Tarnwick#M100: help directory " + suite.help +
                         ", primary database found, product database " + suite.help +
                         "/zvokav08.p100 found\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.out.find("all in order\n"), std::string::npos) << r;
}

TEST(ToolDoctor, NamesTheRegistryFileLinesItIgnoredAndWhy) {
    CToolFolder f;
    struct {
        std::string text;
        std::string expected;  // part of a problem's text
    } const cases[] = {
        {"[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n\"Opener\"=\"/bin/true\"\n",
         "not read as a registry file"},  // no REGEDIT4 line
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n\"Opener\"=/bin/true\n",
         ":3: ignored \"\\\"Opener\\\"=/bin/true\": the data is none of"},  // unquoted
        {"REGEDIT4\n\"Opener\"=\"/bin/true\"\n", ":2: ignored \"\\\"Opener\\\"=\\\"/bin/true\\\"\": a value outside any key"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n\"Debug\"=dword:1x\n",
         ":3: ignored \"\\\"Debug\\\"=dword:1x\": a dword needs 1 to 8 hex digits"},
    };
    for (const auto& c : cases) {
        const std::string reg = f.Write("registry.reg", c.text);
        ToolResult r = RunTool({"--registry", reg, "doctor"});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.text << "\n" << r;
    }
}

TEST(ToolErrors, ABadRegistryFileIsNamedWhenTheDeviceFileIsMissed) {
    CToolFolder f;
    const std::string reg = f.Write("registry.reg",
                                    "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
                                    "\"DeviceInfo\"=" + f.Path("devices.ini") + "\n");
    ToolResult r = RunTool({"--registry", reg, "test", "57", "--device", "#T#M1"});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("(the default: the registry file " + reg +
                         " sets no DeviceInfo; its line 3 was ignored: the data is none of"),
              std::string::npos)
        << r;
    const std::string noHeader = f.Write("noheader.reg", "[HKEY_LOCAL_MACHINE\\Software]\n");
    ToolResult h = RunTool({"--registry", noHeader, "test", "57", "--device", "#T#M1"});
    EXPECT_NE(h.err.find("the registry file " + noHeader + " is not read as one"), std::string::npos) << h;
}

}  // namespace
}  // namespace kavro::tool::testing
