// check's report forms: --format junit, sarif and html, --output; the HTML page rendered in
// headless Chromium, its summary, rows, sorting and filtering read from the rendered DOM.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

// The suite with no WinHelp viewer: links 57, 58, 120 (and the name Scanning) cannot be
// opened here; 64, 70, 71, 72 and the name Ghost are broken.
struct ReportSuite {
    CSuite suite;
    // The viewer is set to empty instead of being left out, so the WinHelp links fail in the same
    // way on every host, whatever is installed there.
    RunOptions env = WithEnv({{"KAVRO_WINHELP_VIEWER", ""}});
    // Puts "check --all-devices" before the given arguments. A test for a single device therefore
    // calls suite.Run directly with `env`.
    ToolResult Check(std::vector<std::string> args) const {
        std::vector<std::string> all{"check", "--all-devices"};
        all.insert(all.end(), args.begin(), args.end());
        return suite.Run(all, env);
    }
};

// Counts the places where `what` begins, moving on by one character, so overlapping matches would
// count separately. The tags searched for below cannot overlap.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ToolCheckReport, JsonCountsBrokenAndNotOpenableApart) {
    ReportSuite s;
    ToolResult r = s.Check({"--format", "json", "--device", "#Tarnwick#M100"});
    // --all-devices and --device exclude each other: a usage error.
    EXPECT_EQ(r.status, 2) << r;
    r = s.suite.Run({"check", "--device", "#Tarnwick#M100", "--format", "json"}, s.env);
    EXPECT_EQ(r.status, 1) << r;
    nlohmann::json j = r.Json();
    EXPECT_EQ(j["broken"], 5) << r;
    EXPECT_EQ(j["not_openable"], 4) << r;  // 57, 58, 120 and the name Scanning
    EXPECT_EQ(j["devices"][0]["not_openable"][0]["reason"],
              "no WinHelp viewer is set (the WinHelpViewer setting or KAVRO_WINHELP_VIEWER)");
}

TEST(ToolCheckReport, JunitHasATestCasePerLinkWithFailuresAndSkips) {
    ReportSuite s;
    ToolResult r = s.suite.Run({"check", "--device", "#Tarnwick#M100", "--format", "junit"}, s.env);
    EXPECT_EQ(r.status, 1) << r;
    // rfind at position 0 requires the report to begin with exactly this text, attribute order
    // included. The 19 tests are 10 passing, 5 failing and 4 skipped.
    EXPECT_EQ(r.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kavro check\" tests=\"19\" failures=\"5\" skipped=\"4\"", 0), 0u) << r;
    // The elements are counted separately from the totals in the header, so a header that
    // disagrees with its contents is noticed.
    EXPECT_EQ(Count(r.out, "<testcase "), 19) << r;
    EXPECT_EQ(Count(r.out, "<failure "), 5) << r;
    EXPECT_EQ(Count(r.out, "<skipped "), 4) << r;
    // One finding is pinned down in full: the class name is the device with ".link" added, and the
    // failure must follow directly inside its test case.
    EXPECT_NE(r.out.find("<testcase classname=\"#Tarnwick#M100.link\" name=\"71\" file=\"" +
                         s.suite.help + "/zvqkav10.kdb\" line=\"18\">\n      <failure "
                         "type=\"broken\" message=\"Invalid link type (XX)\">"),
              std::string::npos)
        << r;
}

TEST(ToolCheckReport, SarifPointsAtTheDatabaseLine) {
    ReportSuite s;
    ToolResult r = s.suite.Run({"check", "--device", "#Tarnwick#M100", "--format", "sarif"}, s.env);
    EXPECT_EQ(r.status, 1) << r;
    nlohmann::json j = r.Json();
    EXPECT_EQ(j["version"], "2.1.0");
    const nlohmann::json& run = j["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "kavro");
    EXPECT_EQ(run["tool"]["driver"]["version"], KAVRO_VERSION_TEXT);
    // Of the 19 links and names checked, just the 5 broken and 4 unopenable ones become results;
    // those that pass are left out.
    ASSERT_EQ(run["results"].size(), 9u) << r;
    int errors = 0, warnings = 0;
    // Without this flag, a report lacking link 71 would skip the checks inside the `if` and still
    // pass.
    bool found71 = false;
    for (const auto& res : run["results"]) {
        // Each comparison adds 0 or 1. A result of any other level would raise neither sum, and
        // the totals 5 and 4 would then not account for all nine.
        errors += res["level"] == "error";
        warnings += res["level"] == "warning";
        if (res["properties"]["link"] == "71") {
            found71 = true;
            EXPECT_EQ(res["ruleId"], "broken");
            const auto& loc = res["locations"][0]["physicalLocation"];
            EXPECT_EQ(loc["region"]["startLine"], 18);
            EXPECT_EQ(loc["artifactLocation"]["uri"], "file://" + s.suite.help + "/zvqkav10.kdb");
        }
    }
    EXPECT_EQ(errors, 5);
    EXPECT_EQ(warnings, 4);
    EXPECT_TRUE(found71);
}

TEST(ToolCheckReport, OutputWritesTheReportToAFile) {
    ReportSuite s;
    const std::string file = s.suite.folder.Path("out/report.xml");
    ToolResult r = s.suite.Run({"check", "--device", "#Tarnwick#M100", "--format", "junit",
                                "--output", file}, s.env);
    // Writing to a file does not change the status: broken links still give 1, and standard output
    // stays empty.
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(s.suite.folder.Read("out/report.xml").rfind("<?xml", 0), 0u);
    ToolResult bad = s.suite.Run({"check", "--device", "#Tarnwick#M100", "--output",
                                  s.suite.folder.Path("no/such/dir/r.txt")}, s.env);
    // An unwritable report gives 2, not 1, so a caller can tell a lost report from broken links.
    EXPECT_EQ(bad.status, 2) << bad;
    EXPECT_NE(bad.err.find("cannot write the report to"), std::string::npos) << bad;
}

// ---- the HTML page in a real browser ---------------------------------------------------------

std::string FindChromium() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The outer loop runs over names, so a "chromium" anywhere in PATH is preferred to a
    // "chromium-browser" in an earlier folder.
    for (const char* name : {"chromium", "chromium-browser"}) {
        size_t start = 0;
        // At the last entry `end` is the length of the list and `start` becomes one more, which
        // ends the loop. For "/usr/bin:/bin" (13 characters) `start` takes the values 0, 9 and 14.
        // The `<=` lets an empty last entry be visited too.
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
    }
    // The empty string means that no browser was found, and SetUp skips the test on it.
    return "";
}

// Folds ASCII letters only, without regard to the locale, and leaves the bytes of multi-byte
// characters as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// ParseDom fills the fields by position, so their order must match its initialiser list.
struct Row {
    std::string status, link, reason;
    bool hidden = false;
};

struct Page {
    bool ready = false;
    // The values stay text, as shown on the page. Looking up a missing name with [] yields an
    // empty string, which matches no expected number, so an absent counter fails its check.
    std::map<std::string, std::string> counts;  // count-* by name
    std::vector<std::vector<Row>> tables;       // rows of each table, in DOM order
};

// Reads the serialised page with regular expressions written for its exact markup. If the
// attributes or cells change their order, rows do not match and go missing from the result without
// an error, so the patterns must be changed along with the page.
Page ParseDom(const std::string& dom) {
    Page page;
    page.ready = dom.find("data-ready=\"1\"") != std::string::npos;
    // The captured part of the id becomes the map key: "count-not-openable" is stored as
    // "not-openable".
    std::regex count("<span id=\"count-([a-z-]+)\">([0-9]+)</span>");
    for (std::sregex_iterator it(dom.begin(), dom.end(), count), end; it != end; ++it)
        page.counts[(*it)[1]] = (*it)[2];
    // [\s\S] also matches line breaks, which a dot would not. The lazy *? stops at the nearest
    // closing tag, so two tables are not merged into one.
    std::regex table("<table class=\"findings\"[^>]*>([\\s\\S]*?)</table>");
    // Group 1 is the status, group 2 the optional hidden attribute, group 3 the link and group 4
    // the reason. Since [^<]* stops at any tag, these cells must hold plain text.
    std::regex row("<tr class=\"finding [^\"]*\" data-status=\"([a-z-]+)\"( hidden=\"\")?>"
                   "<td class=\"status\">[^<]*</td><td>[^<]*</td><td class=\"link\">([^<]*)</td>"
                   "<td>[^<]*</td><td class=\"reason\">([^<]*)</td>");
    for (std::sregex_iterator t(dom.begin(), dom.end(), table), end; t != end; ++t) {
        // Must be a named string: the row iterator keeps references into it, and a temporary would
        // be gone before the inner loop ran.
        std::string body = (*t)[1];
        std::vector<Row> rows;
        // `end` is the default-constructed iterator of the outer loop. It marks the end of any
        // sequence, so both loops can share it.
        for (std::sregex_iterator r(body.begin(), body.end(), row); r != end; ++r)
            rows.push_back({(*r)[1], (*r)[3], (*r)[4], (*r)[2].matched});
        page.tables.push_back(std::move(rows));
    }
    return page;
}

class ToolCheckHtml : public ::testing::Test {
protected:
    // Writes a fresh report before each test. A skip or a failed ASSERT here also keeps the test
    // body from running, so the tests can rely on the file being there.
    void SetUp() override {
        m_chromium = FindChromium();
        if (m_chromium.empty()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
        m_file = m_suite.suite.folder.Path("out/report.html");
        ToolResult r = m_suite.suite.Run({"check", "--device", "#Tarnwick#M100", "--format",
                                          "html", "--output", m_file}, m_suite.env);
        ASSERT_EQ(r.status, 1) << r;
    }

    // The DOM after the page's scripts ran, for the page at `fragment`.
    Page Render(const std::string& fragment) {
        // Each start gets its own profile folder, chromium-1, chromium-2 and so on, so no state or
        // lock of an earlier browser run affects the next.
        std::vector<std::string> argv{m_chromium, "--headless", "--disable-gpu", "--disable-quic",
                                      "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + m_suite.suite.folder.MakeDirectory(
                                          "chromium-" + std::to_string(++m_runs))};
        if (::geteuid() == 0) argv.push_back("--no-sandbox");  // chromium refuses root otherwise
        argv.push_back("--dump-dom");
        // The fragment is how a test drives the page: it is either empty or a "#" followed by
        // sort, click, status or filter instructions.
        argv.push_back("file://" + m_file + fragment);
        ToolResult r = RunProgram(argv);
        // An ASSERT cannot be used in a function that returns a value. After a failed start the
        // parsing still runs on whatever was printed.
        EXPECT_EQ(r.status, 0) << r.err;
        return ParseDom(r.out);
    }

    ReportSuite m_suite;
    std::string m_chromium, m_file;
    int m_runs = 0;
};

// The page is the inventory a help author reviews: every link and name checked, each with
// its status.
TEST_F(ToolCheckHtml, ShowsTheSummaryAndOneRowPerLinkAndName) {
    Page p = Render("");
    // Checked first, because without the script the numbers below would say nothing about the
    // report.
    ASSERT_TRUE(p.ready) << "the page's script did not run";
    EXPECT_EQ(p.counts["devices"], "1");
    EXPECT_EQ(p.counts["checked"], "19");
    EXPECT_EQ(p.counts["ok"], "10");
    EXPECT_EQ(p.counts["broken"], "5");
    EXPECT_EQ(p.counts["not-openable"], "4");
    EXPECT_EQ(p.counts["shown"], "19");
    ASSERT_EQ(p.tables.size(), 1u);
    // A multiset ignores the order of the rows but keeps duplicates, so a link listed twice would
    // make the comparison fail.
    std::multiset<std::pair<std::string, std::string>> rows;
    for (const Row& r : p.tables[0]) {
        rows.emplace(r.status, r.link);
        EXPECT_FALSE(r.hidden) << r.link;
    }
    std::multiset<std::pair<std::string, std::string>> expected{
        {"broken", "64"},       {"broken", "70"},       {"broken", "71"},
        {"broken", "72"},       {"broken", "Ghost"},    {"not-openable", "57"},
        {"not-openable", "58"}, {"not-openable", "120"}, {"not-openable", "Scanning"},
        {"ok", "59"},           {"ok", "60"},           {"ok", "61"},
        {"ok", "62"},           {"ok", "63"},           {"ok", "65"},
        {"ok", "66"},           {"ok", "80"},           {"ok", "Readme"},
        {"ok", "Product doc"}};
    EXPECT_EQ(rows, expected);
}

TEST_F(ToolCheckHtml, SortsByAColumnFromTheAddressAndByClicks) {
    // at(0) throws if no table was parsed, which the test framework reports as a failure; [] would
    // read past the end of the vector.
    auto links = [](const Page& p) {
        std::vector<std::string> out;
        for (const Row& r : p.tables.at(0)) out.push_back(r.link);
        return out;
    };
    // Numbers sort as numbers, text after them in its own order.
    std::vector<std::string> ascending{"57", "58", "59", "60", "61", "62", "63",
                                       "64", "65", "66", "70", "71", "72", "80",
                                       "120", "Ghost", "Product doc", "Readme", "Scanning"};
    // The exact reverse, so in descending order the names come before the numbers, starting with
    // Scanning and ending with 57.
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(links(Render("#sort=link")), ascending);
    EXPECT_EQ(links(Render("#sort=link&order=desc")), descending);
    EXPECT_EQ(links(Render("#click=link")), ascending);          // one click: ascending
    EXPECT_EQ(links(Render("#click=link,link")), descending);    // a second: descending
    Page byReason = Render("#click=reason");
    // Compares each row with the one before it, ignoring case. Equal neighbours are allowed, since
    // several rows can share a reason and their order among themselves is not fixed.
    for (size_t i = 1; i < byReason.tables.at(0).size(); ++i)
        EXPECT_LE(Lower(byReason.tables[0][i - 1].reason).compare(Lower(byReason.tables[0][i].reason)), 0)
            << byReason.tables[0][i - 1].reason << " / " << byReason.tables[0][i].reason;
}

TEST_F(ToolCheckHtml, FiltersByStatusAndText) {
    Page broken = Render("#status=broken");
    int shown = 0;
    for (const Row& r : broken.tables.at(0)) {
        // Works in both directions: a broken row must be visible and any other row hidden.
        EXPECT_EQ(r.hidden, r.status != "broken") << r.link;
        shown += r.hidden ? 0 : 1;
    }
    EXPECT_EQ(shown, 5);
    // The number the page displays must agree with the rows counted in the DOM just above.
    EXPECT_EQ(broken.counts["shown"], "5");

    Page ok = Render("#status=ok");
    shown = 0;
    for (const Row& r : ok.tables.at(0)) {
        EXPECT_EQ(r.hidden, r.status != "ok") << r.link;
        shown += r.hidden ? 0 : 1;
    }
    EXPECT_EQ(shown, 10);
    EXPECT_EQ(ok.counts["shown"], "10");

    Page text = Render("#filter=MISSING");  // any case
    std::vector<std::string> visible;
    for (const Row& r : text.tables.at(0))
        if (!r.hidden) visible.push_back(r.link);
    // The filter is typed in capitals. Rows are collected in page order, so 70 has to come before
    // 72.
    EXPECT_EQ(visible, (std::vector<std::string>{"70", "72"}));
    EXPECT_EQ(text.counts["shown"], "2");

    // Both conditions apply together: four rows are not openable, and only one of them also
    // contains the text.
    Page both = Render("#status=not-openable&filter=scanning");
    // The vector still holds 70 and 72 from the previous filter.
    visible.clear();
    for (const Row& r : both.tables.at(0))
        if (!r.hidden) visible.push_back(r.link);
    EXPECT_EQ(visible, (std::vector<std::string>{"Scanning"}));
}

// Searches the file as text, without starting the browser, though SetUp still skips it where
// Chromium is absent. The search covers the whole page, so a web address shown in a row would fail
// it just as a loaded script or style sheet would.
TEST_F(ToolCheckHtml, NeedsNothingFromOutside) {
    std::string html = m_suite.suite.folder.Read("out/report.html");
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_EQ(html.find(" src="), std::string::npos);
    EXPECT_EQ(html.find("http://"), std::string::npos);
    EXPECT_EQ(html.find("https://"), std::string::npos);
}

}  // namespace
}  // namespace kavro::tool::testing
