// check: every link and name of a device's databases, tested as TestLink tests them.
#include <gtest/gtest.h>

#include <set>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

using Entry = std::pair<std::string, std::string>;  // kind, link as written

// Collects a device's broken entries into a set, so the tests compare contents without depending
// on the report's order. A set also swallows duplicates: an entry reported twice looks the same as
// once, so a test that cares must check a count as well. The device object must hold "broken",
// because operator[] on a const json object cannot add a missing key.
std::set<Entry> BrokenOf(const nlohmann::json& device) {
    std::set<Entry> out;
    for (const auto& b : device["broken"]) out.emplace(b["kind"], b["link"]);
    return out;
}

// Comparing whole sets fails on a missing entry as well as on an extra one, so a sound link
// reported as broken is caught too.
TEST(ToolCheck, ListsExactlyTheBrokenLinksAndNames) {
    CSuite suite;
    ToolResult r = suite.Run({"--json", "check", "--device", "#Tarnwick#M100"});
    // Status 1 says the run worked but found something broken; status 2 is kept for usage and
    // configuration errors.
    EXPECT_EQ(r.status, 1) << r;
    nlohmann::json j = r.Json();
    // Asserted rather than expected, since the next line takes element 0.
    ASSERT_EQ(j["devices"].size(), 1u) << r;
    const nlohmann::json& d = j["devices"][0];
    EXPECT_EQ(d["device"], "#Tarnwick#M100");
    // Paths as the file system sees them.
    EXPECT_EQ(d["database"], suite.help + "/zvqkav10.kdb");
    EXPECT_EQ(d["product_database"], suite.help + "/zvokav08.p100");
    EXPECT_EQ(d["links"], 15);  // 14 in the primary database, 1 in the product database
    EXPECT_EQ(d["names"], 4);
    std::set<Entry> expected{{"link", "64"}, {"link", "70"}, {"link", "71"},
                             {"link", "72"}, {"name", "Ghost"}};
    EXPECT_EQ(BrokenOf(d), expected) << r;
    // Four links and one name. This total also shows up a double report, which the set above would
    // hide.
    EXPECT_EQ(j["broken"], 5);
    // Links and names are counted together: 15 + 4 = 19.
    EXPECT_EQ(j["checked"], 19);
    EXPECT_EQ(j["ok"], false);
    // The reasons are looked up by link, in whatever order they come. An entry that is absent
    // would be passed over here without a word, so this loop leans on the set comparison above.
    for (const auto& b : d["broken"]) {
        if (b["link"] == "70") {
            // The reason keeps the backslashes of the link's own path after the help directory,
            // unlike the database paths above, which are in file system form.
            EXPECT_EQ(b["reason"], "Missing or invalid file " + suite.help + "\\docs\\missing.txt.");
            EXPECT_EQ(b["messages"].size(), 1u);
        }
        if (b["link"] == "71") {
            EXPECT_EQ(b["reason"], "Invalid link type (XX)");
        }
        if (b["link"] == "64") {
            EXPECT_EQ(b["reason"], "TA links have no action");
        }
        // A name is broken through the link it points to, so its entry carries that link's number
        // as well, and its reason wraps the link's own reason after "link 999 is broken: ".
        if (b["link"] == "Ghost") {
            EXPECT_EQ(b["link_id"], 999);
            EXPECT_EQ(b["reason"], "link 999 is broken: Nonexistent or invalid link");
        }
    }
}

// The same databases as in the JSON test, read from the text report. The searched strings include
// the two leading blanks and, for whole lines, the closing newline, so a change of layout fails
// here too.
TEST(ToolCheck, HumanFormListsTheBrokenWithTheirReasons) {
    CSuite suite;
    ToolResult r = suite.Run({"check", "--device", "#Tarnwick#M100"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_NE(r.out.find("#Tarnwick#M100: 15 links, 4 names, 5 broken"), std::string::npos) << r;
    EXPECT_NE(r.out.find("  BROKEN link \"71\": Invalid link type (XX)\n"), std::string::npos) << r;
    EXPECT_NE(r.out.find("  BROKEN name \"Ghost\" -> 999: link 999 is broken: Nonexistent or "
                         "invalid link\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.out.find("19 checked on 1 device, 5 broken\n"), std::string::npos) << r;
}

// The counterpart with nothing to report: two links and a name that points to one of them must
// give status 0 in both output forms.
TEST(ToolCheck, CleanDatabasesExit0) {
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    f.Write("help/zvqkav10.kdb",
            "[LinkNames]\nHome=1\n[Links]\n1=Home,WL,http://www.example.com/\n"
            "2=Other,WL,http://www.example.com/2\n");
    // A script that does nothing but succeed serves as the opener, so the result does not hang on
    // what the machine has installed.
    f.Write("bin/opener", "#!/bin/sh\nexit 0\n", true);
    const std::string devices = f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n");
    RunOptions env = WithEnv({{"KAVRO_OPENER", f.Path("bin/opener")}});
    ToolResult r = RunTool({"--devices", devices, "check", "--device", "#T#M1"}, env);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find("#T#M1: 2 links, 1 names, 0 broken\n"), std::string::npos) << r;
    ToolResult j = RunTool({"--devices", devices, "--json", "check", "--device", "#T#M1"}, env);
    EXPECT_EQ(j.status, 0) << j;
    EXPECT_EQ(j.Json()["ok"], true);
}

// The one link here is sound, so status 1 can come only from the product database, which the
// device file names but the test never creates.
TEST(ToolCheck, AMissingProductDatabaseIsBroken) {
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    f.Write("help/zvqkav10.kdb", "[Links]\n1=Home,WL,http://www.example.com/\n");
    f.Write("bin/opener", "#!/bin/sh\nexit 0\n", true);
    const std::string devices = f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help +
                                                           "\n$Kavro_Product_DB$=none\n");
    RunOptions env = WithEnv({{"KAVRO_OPENER", f.Path("bin/opener")}});
    ToolResult r = RunTool({"--devices", devices, "check", "--device", "#T#M1"}, env);
    EXPECT_EQ(r.status, 1) << r;
    // The bare name "none" is resolved against the help directory, which is why the report shows
    // the full path.
    EXPECT_NE(r.out.find("  product database  " + help + "/none (not found)\n"), std::string::npos) << r;
    EXPECT_NE(r.out.find("  BROKEN database " + help + "/none: the product database " + help +
                         "/none cannot be read"),
              std::string::npos)
        << r;
    ToolResult j = RunTool({"--devices", devices, "--json", "check", "--device", "#T#M1"}, env);
    EXPECT_EQ(j.status, 1) << j;
    // Copied, not bound by reference, because the parsed document it comes from is not kept in a
    // variable.
    const nlohmann::json d = j.Json()["devices"][0];
    EXPECT_EQ(d["product_database_found"], false);
    // Exactly one entry: the missing database is reported once and does not drag the sound link 1
    // along with it.
    ASSERT_EQ(d["broken"].size(), 1u) << j;
    EXPECT_EQ(d["broken"][0]["kind"], "database");
    // For an entry of kind "database" the "link" field holds the path of the file.
    EXPECT_EQ(d["broken"][0]["link"], help + "/none");
}

// 057 and +5 are not how the numbers 57 and 5 are written, 0 is not accepted as a link ID, and x
// is no number at all. Such records are reported under the kind "key", apart from links that were
// tested and failed.
TEST(ToolCheck, KeysNoLinkIdReachesAreBroken) {
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    f.Write("help/zvqkav10.kdb",
            "[Links]\n057=Zero,WL,http://a/\n+5=Plus,WL,http://b/\n0=Null,WL,http://c/\n"
            "-7=Negative,WL,http://d/\nx=Text,WL,http://e/\n;8=Taken out,WL,http://f/\n");
    const std::string devices =
        f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n");
    ToolResult r = RunTool({"--devices", devices, "--json", "check", "--device", "#T#M1"});
    EXPECT_EQ(r.status, 1) << r;
    std::set<Entry> expected{{"key", "057"}, {"key", "+5"}, {"key", "0"}, {"key", "x"}};
    // -7 is a link ID; ";8" is a key to Windows but a record taken out of use to its author.
    EXPECT_EQ(BrokenOf(r.Json()["devices"][0]), expected) << r;
}

// The device is not in the suite's device file. That counts as a finding, with status 1 and a
// single entry of kind "device", and not as a usage error with status 2.
TEST(ToolCheck, ADeviceWithoutDatabasesIsBroken) {
    CSuite suite;
    ToolResult r = suite.Run({"--json", "check", "--device", "#Nobody#X1"});
    EXPECT_EQ(r.status, 1) << r;
    const nlohmann::json j = r.Json();
    // d refers into j, so j has to stay alive as long as d is used.
    const nlohmann::json& d = j["devices"][0];
    EXPECT_EQ(d["databases_found"], false);
    ASSERT_EQ(d["broken"].size(), 1u);
    EXPECT_EQ(d["broken"][0]["kind"], "device");
}

// The identifiers are compared as a vector, so their order and any repetition matter. A section
// without a model, such as #Tarnwick, is checked as a device of its own.
TEST(ToolCheck, AllDevicesChecksEveryDeviceOfTheFile) {
    CSuite suite;
    ToolResult r = suite.Run({"--json", "check", "--all-devices"});
    EXPECT_EQ(r.status, 1) << r;
    const nlohmann::json j = r.Json();
    std::vector<std::string> devices;
    for (const auto& d : j["devices"]) devices.push_back(d["device"]);
    std::vector<std::string> expected{"#Tarnwick", "#Tarnwick#M100", "#Tarnwick#M200", "#Bare#B1"};
    EXPECT_EQ(devices, expected) << r;
    // Each device has its own product database: 80 is found for the M100 only.
    for (const auto& d : j["devices"]) {
        bool broken80 = BrokenOf(d).count({"link", "80"}) != 0;
        EXPECT_FALSE(broken80) << d["device"];  // listed only where a database holds it
        if (d["device"] == "#Tarnwick#M100") {
            EXPECT_EQ(d["links"], 15);
        }
        if (d["device"] == "#Tarnwick#M200") {
            EXPECT_EQ(d["links"], 15);
        }  // 14 + zvokav08.std
        // Only the 14 links of the primary database: this device adds none from a product
        // database.
        if (d["device"] == "#Bare#B1") {
            EXPECT_EQ(d["links"], 14);
        }
    }
}

// Not being openable is a verdict of its own, kept in a list apart from "broken". The test needs
// both halves: the affected links appear in the one list and stay out of the other.
TEST(ToolCheck, NoOpenerMeansNotOpenableHereNotBroken) {
    // No program for a document: the SE test fails without a message of the library's own;
    // the link is sound, this machine lacks the opener.
    CSuite suite;
    // Nothing creates this file, so the opener is certain to be missing whatever the machine has.
    const std::string opener = suite.folder.Path("bin/no-such-opener");
    ToolResult r = suite.Run({"--json", "check", "--device", "#Tarnwick#M100"},
                             WithEnv({{"KAVRO_OPENER", opener}}));
    EXPECT_EQ(r.status, 1) << r;  // 64, 70, 71, 72 and Ghost are still broken
    const nlohmann::json j = r.Json();
    std::set<Entry> unopenable;
    for (const auto& b : j["devices"][0]["not_openable"]) {
        unopenable.emplace(b["kind"], b["link"]);
        if (b["link"] == "60") {
            EXPECT_EQ(b["reason"], "the opener " + opener + " is not installed");
            // No message came from the library, so the reason is the tool's own text and the list
            // of messages stays empty.
            EXPECT_TRUE(b["messages"].empty());
        }
        // A name takes over the verdict of its link: Readme points to 60, so it is not openable
        // either, and its reason quotes that of link 60.
        if (b["kind"] == "name" && b["link"] == "Readme") {
            EXPECT_EQ(b["link_id"], 60);
            EXPECT_EQ(b["reason"], "link 60 is not openable here: the opener " + opener +
                                       " is not installed");
        }
    }
    // Every link that the opener shows: documents, pages, web addresses, tours, compiled help.
    std::set<Entry> expected{{"link", "59"}, {"link", "60"}, {"link", "61"}, {"link", "65"},
                             {"link", "80"}, {"name", "Readme"}, {"name", "Product doc"}};
    EXPECT_EQ(unopenable, expected) << r;
    EXPECT_EQ(BrokenOf(j["devices"][0]).count({"link", "60"}), 0u);
    // Five links and the two names that lead to such links: 5 + 2 = 7.
    EXPECT_EQ(j["not_openable"], 7);
}

// The product database's record 1 has the type XX, which would be reported as broken if it were
// tested. Status 0 therefore shows that it was passed over.
TEST(ToolCheck, AKeyInBothDatabasesIsTestedOnce) {
    // The primary database wins: the product database's entry under the same key is never read.
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    f.Write("help/zvqkav10.kdb", "[Links]\n1=A,WL,http://a/\n[Products]\n1=M1,p\n");
    f.Write("help/zvokav08.p", "[Links]\n1=shadowed,XX,x\n2=B,WL,http://b/\n");
    const std::string devices =
        f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n$Kavro_Product_DB$=none\n");
    ToolResult r = RunTool({"--devices", devices, "--json", "check", "--device", "#T#M1"});
    EXPECT_EQ(r.status, 0) << r;
    // Key 1 from the primary database and key 2 from the product database; counting the shadowed
    // record as well would give 3. The 2 also shows that zvokav08.p was read, although the
    // device's setting says none.
    EXPECT_EQ(r.Json()["devices"][0]["links"], 2) << r;
}

// Progress goes to standard error, and it is left out both when that is not a terminal and when
// JSON is asked for, even on a terminal.
TEST(ToolCheck, ProgressOnATerminalOnly) {
    CSuite suite;
    ToolResult terminal = suite.Run({"check", "--device", "#Tarnwick#M100"}, OnTerminal());
    // The counter runs over links and names together, so it ends at 15 + 4 = 19.
    EXPECT_NE(terminal.err.find("checking #Tarnwick#M100: 19/19"), std::string::npos) << terminal;
    ToolResult piped = suite.Run({"check", "--device", "#Tarnwick#M100"});
    EXPECT_EQ(piped.err, "") << piped;
    ToolResult json = suite.Run({"--json", "check", "--device", "#Tarnwick#M100"},
                                OnTerminal());
    EXPECT_EQ(json.err, "") << json;
    EXPECT_TRUE(json.Json().is_object()) << json;
    EXPECT_EQ(terminal.out, piped.out);  // the report itself is the same
}

}  // namespace
}  // namespace kavro::tool::testing
