// What the tool writes and reads, whatever the files hold: every --json document is JSON that a
// real parser (nlohmann and jq) accepts, with no control character raw on the terminal; every
// file that the tool reads is read without blocking (a FIFO in place of any of them); --output
// lands where the tool was started.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_record.h"
#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

// Control sequences (ESC, BEL, DEL, a C1 CSI in UTF-8), a byte that is no UTF-8, and the two
// characters that XML cannot hold: no ']' at the end, no '=' or '#', so it fits a section
// name, a key and a value.
const std::string kHostile =
    "h\x1b[31m\x1b]0;owned\x07\x7f\xC2\x9B\xFF\xEF\xBF\xBE\xEF\xBF\xBF\x01z";
// The same as JSON holds it once parsed: the one invalid byte is U+FFFD.
const std::string kHostileRead =
    "h\x1b[31m\x1b]0;owned\x07\x7f\xC2\x9B\xEF\xBF\xBD\xEF\xBF\xBE\xEF\xBF\xBF\x01z";

// The suite, with hostile texts in the M100 product database (a broken link 80 whose
// document's name holds them, a web link 81 whose title and address do, and a name of 81),
// and a device of that name in the device file.
struct HostileSuite {
    CSuite suite;
    std::string product;
    HostileSuite() {
        product = suite.folder.Write(
            "help/zvokav08.p100",
            "[LinkNames]\n" + kHostile + "name=81\n" +
                "[Links]\n"
                "80=" + kHostile + ",SE,%helpdir%\\\\docs\\\\" + kHostile + ".txt\n"
                "81=" + kHostile + ",WL,http://www.example.com/" + kHostile + "\n" +
                kHostile + "\n");
        // And a device whose databases cannot be found: a finding that is no link.
        std::string devices = suite.folder.Read("devices.ini");
        suite.folder.Write("devices.ini", devices + "[#Tarnwick#" + kHostile + "]\n" +
                                              "[#Nowhere#N1]\n$HelpDir$=" +
                                              suite.folder.Path("nothing") + "\n");
    }
};

// Raw bytes that a terminal would act on: C0 controls other than newline, DEL, C1 in UTF-8.
std::string RawControls(const std::string& text) {
    std::string found;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool c1 = b == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((b < 0x20 && b != '\n') || b == 0x7F || c1)
            found += "byte " + std::to_string(b) + " at " + std::to_string(i) + "; ";
    }
    return found;
}

// Does the JSON text `text` hold the string `value` anywhere (a key or a value)?
bool Holds(const nlohmann::json& j, const std::string& value) {
    if (j.is_string()) return j.get<std::string>().find(value) != std::string::npos;
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key().find(value) != std::string::npos || Holds(it.value(), value)) return true;
    if (j.is_array())
        for (const auto& e : j)
            if (Holds(e, value)) return true;
    return false;
}

TEST(ToolJsonOutput, EveryCommandWritesJsonThatParsersAcceptWhateverTheTextsHold) {
    HostileSuite h;
    const std::string m100 = "#Tarnwick#M100";
    struct Case {
        std::vector<std::string> args;
        bool holdsHostile;  // the document carries a hostile text back
    };
    const std::vector<Case> cases = {
        {{"--json", "open", "81", "--dry-run", "--device", m100}, true},
        {{"--json", "test", "80", "--device", m100}, true},
        {{"--json", "test", kHostile + "name", "--device", m100}, true},
        {{"--json", "test", kHostile, "--device", m100}, true},
        {{"--json", "help-type", "81", "--device", m100}, false},
        {{"--json", "lookup", kHostile + "name", "--device", m100}, true},
        {{"--json", "explain", "80", "--device", m100}, true},
        {{"--json", "check", "--device", m100}, true},
        {{"--json", "check", "--all-devices"}, true},
        {{"check", "--device", m100, "--format", "json"}, true},
        {{"check", "--device", m100, "--format", "sarif"}, true},
        {{"--json", "db", "get", h.product, "Links", "81"}, true},
        {{"--json", "db", "get", h.product, "LinkNames", kHostile + "name"}, true},
        {{"--json", "devices"}, true},
        {{"--json", "list", "--device", m100}, true},
        {{"--json", "search", "h", "--device", m100}, true},
        {{"--json", "doctor"}, false},
        {{"--json", "lint", h.product}, false},  // the findings quote the texts
        {{"--json", "frob" + kHostile}, true},
        {{"--json", "--version"}, false},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        ToolResult r = h.suite.Run(c.args);
        ASSERT_FALSE(r.out.empty()) << r;
        EXPECT_EQ(RawControls(r.out), "") << r;
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(r.out);
        } catch (const nlohmann::json::exception& e) {
            ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r;
            continue;
        }
        if (c.holdsHostile) {
            EXPECT_TRUE(Holds(j, kHostileRead)) << r;
        }
        // A second parser, and the strictest at hand: jq.
        const std::string file = h.suite.folder.Write("out/doc.json", r.out);
        ToolResult jq = RunProgram({"/usr/bin/jq", "-c", ".", file});
        EXPECT_EQ(jq.status, 0) << jq << "\n" << r;
    }
}

TEST(ToolJsonOutput, AValueArrivesExactlyAsTheDatabaseHoldsIt) {
    HostileSuite h;
    ToolResult r = h.suite.Run({"--json", "db", "get", h.product, "Links", "81"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.Json()["value"], kHostileRead + ",WL,http://www.example.com/" + kHostileRead) << r;
    // JSON's own escapes, DEL and the C1 control among them.
    EXPECT_NE(r.out.find("h\\u001b[31m\\u001b]0;owned\\u0007\\u007f\\u009b"), std::string::npos)
        << r;
    EXPECT_EQ(r.out.find("\\x"), std::string::npos) << r;
}

// ---- the reports ---------------------------------------------------------------------------------

// Characters that XML 1.0 cannot hold, or that HTML's parser takes as errors: C0 controls but
// tab, newline and carriage return, DEL and the C1 controls, noncharacters; and bytes that
// are not UTF-8.
std::string NotMarkup(const std::string& text) {
    std::string found;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) {
            found += "invalid byte at " + std::to_string(i) + "; ";
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const bool bad = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
                         (c >= 0x7F && c <= 0x9F) || (c & 0xFFFE) == 0xFFFE ||
                         (c >= 0xFDD0 && c <= 0xFDEF) || (c >= 0xD800 && c <= 0xDFFF);
        if (bad) found += "U+" + std::to_string(static_cast<unsigned>(c)) + " at " + std::to_string(i) + "; ";
        i += n;
    }
    return found;
}

std::string XPath(const std::string& file, const std::string& expression) {
    ToolResult r = RunProgram({"/usr/bin/xmllint", "--xpath", expression, file});
    EXPECT_EQ(r.status, 0) << r;
    std::string value = r.out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

class ToolReports : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/xmllint", X_OK) != 0)
            GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
    }
    // check --all-devices in `format`, written to a file whose path it returns.
    std::string Report(const std::string& format) {
        const std::string file = m_hostile.suite.folder.Path("out/report." + format);
        ToolResult r = m_hostile.suite.Run(
            {"check", "--all-devices", "--format", format, "--output", file});
        EXPECT_EQ(r.status, 1) << r;
        return file;
    }
    HostileSuite m_hostile;
};

TEST_F(ToolReports, JunitIsWellFormedXmlWithCountsThatAddUp) {
    const std::string file = Report("junit");
    ToolResult lint = RunProgram({"/usr/bin/xmllint", "--noout", file});
    EXPECT_EQ(lint.status, 0) << lint;
    EXPECT_EQ(lint.err, "") << lint;
    EXPECT_EQ(NotMarkup(m_hostile.suite.folder.Read("out/report.junit")), "");
    // The top level counts what its suites count, and every suite what its cases are.
    EXPECT_EQ(XPath(file, "string(/testsuites/@tests)"), XPath(file, "count(//testcase)"));
    EXPECT_EQ(XPath(file, "string(/testsuites/@failures)"), XPath(file, "count(//failure)"));
    EXPECT_EQ(XPath(file, "string(/testsuites/@skipped)"), XPath(file, "count(//skipped)"));
    EXPECT_EQ(XPath(file, "count(//testsuite[@tests != count(testcase)])"), "0");
    EXPECT_EQ(XPath(file, "count(//testsuite[@failures != count(testcase/failure)])"), "0");
    EXPECT_EQ(XPath(file, "count(//testsuite[@skipped != count(testcase/skipped)])"), "0");
    // The device whose databases are missing is a failed case of its own suite.
    EXPECT_EQ(XPath(file, "count(//testsuite[@name='#Nowhere#N1']/testcase/failure)"), "1");
    // The hostile name arrives visible, as the text form shows it.
    EXPECT_NE(m_hostile.suite.folder.Read("out/report.junit")
                  .find("h\\x1b[31m\\x1b]0;owned\\x07\\x7f\\u009b\xEF\xBF\xBD\\ufffe\\uffff\\x01z"),
              std::string::npos);
}

TEST_F(ToolReports, HtmlHoldsNothingAParserRefuses) {
    const std::string file = Report("html");
    const std::string html = m_hostile.suite.folder.Read("out/report.html");
    EXPECT_EQ(NotMarkup(html), "");
    // libxml2's HTML parser knows HTML 4, whose tags lack <section>: that is all it may say.
    ToolResult lint = RunProgram({"/usr/bin/xmllint", "--html", "--noout", file});
    std::istringstream lines(lint.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find("parser error") != std::string::npos ||
            line.find("parser warning") != std::string::npos) {
            EXPECT_NE(line.find("Tag section invalid"), std::string::npos) << line;
        }
}

// The text form written to a file is what it is on standard output: a report that is later
// printed with cat moves no cursor either.
TEST_F(ToolReports, TextInAFileHoldsNoRawControl) {
    Report("text");
    const std::string text = m_hostile.suite.folder.Read("out/report.text");
    EXPECT_EQ(RawControls(text), "") << text;
    EXPECT_EQ(text, m_hostile.suite.Run({"check", "--all-devices"}).out);
}

// The SARIF 2.1.0 schema's required structure, written out: sarifLog needs version and runs;
// a run needs tool.driver.name; a result needs message (text); levels and rule IDs are the
// schema's; a location's uri is a URI; a region's startLine is at least 1.
TEST_F(ToolReports, SarifHasTheStructureItsSchemaRequires) {
    Report("sarif");
    nlohmann::json log;
    ASSERT_NO_THROW(log = nlohmann::json::parse(m_hostile.suite.folder.Read("out/report.sarif")));
    ASSERT_TRUE(log.is_object());
    EXPECT_EQ(log["version"], "2.1.0");
    EXPECT_TRUE(log["$schema"].is_string());
    ASSERT_TRUE(log["runs"].is_array());
    ASSERT_EQ(log["runs"].size(), 1u);
    const nlohmann::json& run = log["runs"][0];
    ASSERT_TRUE(run["tool"]["driver"]["name"].is_string());
    std::set<std::string> rules;
    for (const auto& rule : run["tool"]["driver"]["rules"]) {
        ASSERT_TRUE(rule["id"].is_string());
        EXPECT_TRUE(rules.insert(rule["id"].get<std::string>()).second) << rule;
        EXPECT_TRUE(rule["shortDescription"]["text"].is_string()) << rule;
    }
    ASSERT_TRUE(run["results"].is_array());
    nlohmann::json counts = nlohmann::json::parse(
        m_hostile.suite.Run({"--json", "check", "--all-devices"}).out);
    EXPECT_EQ(run["results"].size(),
              counts["broken"].get<size_t>() + counts["not_openable"].get<size_t>());
    const std::set<std::string> levels{"none", "note", "warning", "error"};
    bool sawHostile = false;
    for (const auto& result : run["results"]) {
        ASSERT_TRUE(result["message"]["text"].is_string()) << result;
        sawHostile = sawHostile || result["message"]["text"].get<std::string>().find(kHostileRead) !=
                                       std::string::npos;
        ASSERT_TRUE(result["ruleId"].is_string()) << result;
        EXPECT_EQ(rules.count(result["ruleId"]), 1u) << result;
        EXPECT_EQ(levels.count(result["level"]), 1u) << result;
        if (!result.contains("locations")) continue;
        ASSERT_TRUE(result["locations"].is_array()) << result;
        for (const auto& location : result["locations"]) {
            const auto& physical = location["physicalLocation"];
            const std::string uri = physical["artifactLocation"]["uri"];
            EXPECT_EQ(uri.rfind("file:///", 0), 0u) << uri;
            for (unsigned char c : uri)  // RFC 3986: no blank, no control, no raw non-ASCII
                EXPECT_TRUE(c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>') << uri;
            if (physical.contains("region")) {
                ASSERT_TRUE(physical["region"]["startLine"].is_number_integer()) << result;
                EXPECT_GE(physical["region"]["startLine"].get<int>(), 1) << result;
            }
        }
    }
    EXPECT_TRUE(sawHostile);
}

TEST_F(ToolReports, JsonCountsEveryFinding) {
    Report("json");
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(m_hostile.suite.folder.Read("out/report.json")));
    size_t broken = 0, unopenable = 0;
    for (const auto& d : j["devices"]) {
        broken += d["broken"].size();
        unopenable += d["not_openable"].size();
    }
    EXPECT_EQ(j["broken"], broken);
    EXPECT_EQ(j["not_openable"], unopenable);
}

// ---- no read blocks ----------------------------------------------------------------------------

// Each file that the tool reads, replaced by a FIFO that no one writes: the run ends at once
// (well within the bound), and says what is wrong where the file is its configuration.
TEST(ToolReads, AFifoInPlaceOfAnyFileIsRefusedWithoutBlocking) {
    struct Case {
        const char* name;
        const char* fifo;               // the file of the suite that becomes a FIFO
        std::vector<std::string> args;  // after the suite's --registry; FIFO stands for its path
        int status;                     // -2: any exit
        const char* err;  // in standard error; empty: not checked
    };
    const std::vector<Case> cases = {
        {"--devices", "x.fifo", {"--devices", "FIFO", "devices"}, 2, "x.fifo (from KAVRO_DEVICE_INFO): not a regular file"},
        {"--devices test", "x.fifo", {"--devices", "FIFO", "test", "61"}, 2, "not a regular file"},
        {"--devices check", "x.fifo", {"--devices", "FIFO", "check", "--all-devices"}, 2,
         "not a regular file"},
        {"--devices doctor", "x.fifo", {"--devices", "FIFO", "doctor"}, 1, ""},
        {"--registry", "x.fifo", {"--registry", "FIFO", "devices"}, 2, "not a regular file"},
        {"--registry doctor", "x.fifo", {"--registry", "FIFO", "doctor"}, 2, ""},
        {"the device file", "devices.ini", {"devices"}, 2, "not a regular file"},
        {"the primary database", "help/zvqkav10.kdb",
         {"check", "--device", "#Tarnwick#M100"}, -2, ""},
        {"the primary database, test", "help/zvqkav10.kdb",
         {"test", "61", "--device", "#Tarnwick#M100"}, 1, ""},
        {"the primary database, doctor", "help/zvqkav10.kdb", {"doctor"}, 1, ""},
        {"the product database", "help/zvokav08.p100",
         {"check", "--device", "#Tarnwick#M100"}, 1, ""},
        {"db get", "x.fifo", {"db", "get", "FIFO", "Links", "57"}, 0, "not a regular file"},
        {"lint", "x.fifo", {"lint", "FIFO"}, 2, "not a regular file"},
        {"lint's sibling database", "help/zvokav08.std", {"lint", "DB"}, -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSuite suite;
        const std::string fifo = suite.folder.Path(c.fifo);
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "FIFO" ? fifo : a == "DB" ? suite.help + "/zvqkav10.kdb" : a);
        RunOptions bound;
        bound.timeoutSeconds = 60;
        // --registry of the case in place of the suite's.
        ToolResult r = c.args.front() == "--registry" ? RunTool(args, bound) : suite.Run(args, bound);
        ASSERT_FALSE(r.timedOut) << r;
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status) << r;
        } else {
            EXPECT_GE(r.status, 0) << r;
        }
        if (*c.err != '\0') {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r;
        }
    }
}

// ---- what the trace and explain show ---------------------------------------------------------

// The suite with the demo's compiled guide (map numbers 150, 155, 156) as help/guide.chm and
// an HH link 150 to it; link 59 asks for the number 59, which the guide does not map.
struct GuideSuite {
    CSuite suite;
    RunOptions env;
    GuideSuite() {
        std::filesystem::copy_file(KAVRO_DEMO_GUIDE, suite.folder.Path("help/guide.chm"),
                                   std::filesystem::copy_options::overwrite_existing);
        suite.folder.Write("help/zvokav08.p100", "[Links]\n150=Guide,HH,guide,0\n");
        env.env = {{"XDG_CACHE_HOME", suite.folder.MakeDirectory("cache")}};
    }
};

std::vector<std::string> OpenerArguments(const CSuite& suite) {
    const std::vector<kavro::testing::CProgramRecord> records =
        kavro::testing::ParseRecords(suite.folder.Read("out/opener.txt"));
    if (records.size() != 1) return {};
    std::vector<std::string> args = records[0].Values("arg");
    if (!args.empty()) args.erase(args.begin());
    return args;
}

TEST(ToolTrace, ShowsTheArgumentsTheOpenerWasGiven) {
    GuideSuite g;
    ToolResult r = g.suite.Run({"--json", "open", "150", "--device", "#Tarnwick#M100"}, g.env);
    ASSERT_EQ(r.status, 0) << r;
    ASSERT_TRUE(g.suite.folder.WaitFor("out/opener.txt")) << r;
    const std::vector<std::string> given = OpenerArguments(g.suite);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].rfind("file://", 0), 0u) << given[0];  // the unpacked topic
    const nlohmann::json launch = r.Json()["launches"][0];
    EXPECT_EQ(launch["started"], true) << r;
    ASSERT_EQ(launch["arguments"].size(), 2u) << r;
    EXPECT_EQ(launch["arguments"][1], given[0]) << r;

    std::filesystem::remove(g.suite.folder.Path("out/opener.txt"));
    ToolResult text = g.suite.Run({"open", "150", "--device", "#Tarnwick#M100"}, g.env);
    ASSERT_EQ(text.status, 0) << text;
    ASSERT_TRUE(g.suite.folder.WaitFor("out/opener.txt")) << text;
    // The viewer page's URL has a fragment: a shell would need it quoted, and so it is shown.
    const std::string url = OpenerArguments(g.suite).at(0);
    const std::string shown = url.find('#') == std::string::npos ? url : "'" + url + "'";
    EXPECT_NE(text.out.find("    started " + g.suite.folder.Path("bin/opener") + " " + shown),
              std::string::npos)
        << text;
    EXPECT_EQ(text.out.find("guide.chm::"), std::string::npos) << text;
}

TEST(ToolTrace, SaysStartedOnlyWhenSomethingStarted) {
    GuideSuite g;
    ToolResult r = g.suite.Run({"open", "59", "--device", "#Tarnwick#M100"}, g.env);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out.find("started "), std::string::npos) << r;
    EXPECT_NE(r.out.find("    nothing started: the context map of " + g.suite.help +
                         "/guide.chm has no topic for the number 59"),
              std::string::npos)
        << r;
    ToolResult j = g.suite.Run({"--json", "open", "59", "--device", "#Tarnwick#M100"}, g.env);
    EXPECT_EQ(j.Json()["launches"][0]["started"], false) << j;
    EXPECT_EQ(j.Json()["launches"][0]["starts"], false) << j;
    EXPECT_FALSE(g.suite.folder.Exists("out/opener.txt"));
}

// explain's help type is the library's answer, the one help-type prints, for every link type.
TEST(ToolExplain, TheHelpTypeIsTheOneHelpTypeGives) {
    GuideSuite g;
    for (const char* link : {"57", "58", "59", "150", "60", "61", "62", "64", "65", "71", "72"}) {
        SCOPED_TRACE(link);
        ToolResult type = g.suite.Run({"help-type", link, "--device", "#Tarnwick#M100"}, g.env);
        ToolResult typeJson =
            g.suite.Run({"--json", "help-type", link, "--device", "#Tarnwick#M100"}, g.env);
        ToolResult explain = g.suite.Run({"explain", link, "--device", "#Tarnwick#M100"}, g.env);
        ToolResult explainJson =
            g.suite.Run({"--json", "explain", link, "--device", "#Tarnwick#M100"}, g.env);
        std::string number = type.out;
        while (!number.empty() && number.back() == '\n') number.pop_back();
        EXPECT_EQ(explainJson.Json()["help_type"], typeJson.Json()["help_type"]) << explainJson;
        EXPECT_EQ(std::to_string(explainJson.Json()["help_type"].get<int>()), number) << type;
        if (explainJson.Json()["resolved"] == true) {
            EXPECT_NE(explain.out.find("\nhelp type:   " + number + "\n"), std::string::npos)
                << explain;
        }
    }
}

TEST(ToolExplain, AFieldThatIsAPathIsShownAsTheFileSystemSeesIt) {
    CSuite suite;
    ToolResult r = suite.Run({"explain", "60", "--device", "#Tarnwick#M100"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find("field 3:     \"" + suite.help + "\\docs\\readme.txt\"  (as a path: \"" +
                         suite.help + "/docs/readme.txt\")\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.out.find("field 2:     \"SE\"\n"), std::string::npos) << r;
    ToolResult j = suite.Run({"--json", "explain", "60", "--device", "#Tarnwick#M100"});
    const nlohmann::json doc = j.Json();
    EXPECT_EQ(doc["fields"][2], suite.help + "\\docs\\readme.txt") << j;  // as the library holds it
    EXPECT_EQ(doc["field_paths"][2], suite.help + "/docs/readme.txt") << j;
    EXPECT_EQ(doc["field_paths"][0], nullptr) << j;
    EXPECT_EQ(doc["field_paths"][1], nullptr) << j;
}

// ---- where --output lands -----------------------------------------------------------------------

// A program link (WE) runs in the program's folder, and the library may work in that folder
// from then on: the report still lands in the folder where the tool was started.
TEST(ToolOutput, ARelativeOutputLandsInTheFolderWhereTheToolStarted) {
    CSuite suite;
    const std::string start = suite.folder.MakeDirectory("work");
    for (const char* format : {"html", "junit", "sarif", "json", "text"}) {
        SCOPED_TRACE(format);
        const std::string name = std::string("report.") + format;
        ToolResult r = suite.Run({"check", "--all-devices", "--format", format, "--output", name},
                                 InDirectory(start));
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(suite.folder.Exists("work/" + name)) << r;
        EXPECT_FALSE(suite.folder.Exists("help/tools/" + name)) << r;
        EXPECT_FALSE(suite.folder.Exists("help/" + name)) << r;
    }
}

}  // namespace
}  // namespace kavro::tool::testing
