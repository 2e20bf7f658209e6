// lint: each kind of problem with its line, the demo's databases clean, the exit statuses.
#include <gtest/gtest.h>

#include <string_view>

#include "lint.h"
#include "records/link_codes.h"
#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

using namespace std::string_view_literals;

// One row of the table below: a whole database as text and the finding LintDatabase must give for
// it. A row stands for exactly one finding or for none, so a text must be free of other problems;
// a row about [LinkNames] therefore often carries a [Links] section whose link the name can reach.
struct LintCase {
    // A view with its own length, so that the row with a NUL inside can be written with the sv
    // suffix and reach LintDatabase whole. A plain literal turned into a view would end at the
    // NUL, and the row would test nothing.
    std::string_view text;
    int line;              // line of the one finding expected; 0: no finding
    const char* kind;
    const char* contains;  // part of the finding's text
};

// Columns in the expected texts count from 1, but not from the same place. For backslashes and
// macros they count within the value after '=': in "57=a,SE,abc%def" the value is "a,SE,abc%def"
// and its '%' is at 9. For the encoding finding they count within the line: in "57=caf\xE9" the
// bad byte is at 7. A C++ "\\\\" is two backslashes in the database, which a record reads as one.
// The long row has 5 characters of "a,WL," and ten alphabets of 26, which makes 265.
const LintCase kCases[] = {
    {"[Links]\n57=,WH,RF,0\n100=x,HH,guide,0\n", 0, "", ""},
    {"[Links]\n57=,WH,RF,0\n57=,WE,x\n", 3, "key", "duplicate key \"57\" in [Links] (first at line 2)"},
    {"[LinkNames]\nScan=57\nscan=58\n[Links]\n57=,WL,x\n58=,WL,y\n", 3, "key",
     "duplicate name \"scan\""},  // names compare without regard to case
    {"[Links]\n57=,WL,x\n[LINKS]\n58=,WL,y\n", 3, "section", "duplicate section [LINKS] (first at line 1)"},
    {"[Links]\nnoequals\n", 2, "syntax", "line without '='"},
    {"[Links]\n; 100=old,WL,x\n", 2, "syntax", "comment line holds '='"},
    {"; a=b before any section\n[Links]\n", 0, "", ""},
    {"57=,WL,x\n[Links]\n", 1, "key", "key \"57\" outside any section"},
    {"[Link]\n57=,WL,x\n", 1, "section", "unknown section [Link] (did you mean [Links]?)"},
    {"[Products]\n1=M100,m\n", 0, "", ""},
    {"[Links]\n57=,wh,RF\n", 2, "record", "type code \"wh\" is wrongly cased"},
    {"[Links]\n57=,Hh,x\n", 2, "record", "did you mean HH?"},
    {"[Links]\n57=,XX,x\n", 2, "record", "unknown type code \"XX\""},
    {"[Links]\n57=,,x\n", 2, "record", "without a type code"},
    {"[Links]\n57=a,SE\n", 2, "record", "without a target"},
    {"[Links]\n57=a,SE,%HelpDir%\\\\x\n", 2, "macro", "unknown macro \"%HelpDir%\" (did you mean %helpdir%?"},
    {"[Links]\n57=a,SE,%instaldir%\\\\x\n", 2, "macro", "(did you mean %installdir%?)"},
    {"[Links]\n57=a,SE,%helpdir%\\\\%softwareupdatedir%\n", 2, "macro", "%SoftwareUpdateDir%"},
    {"[Links]\n57=a,SE,x\\%y\n", 0, "", ""},  // an escaped percent sign is no macro
    {"[Links]\n57=a,SE,abc%def\n", 2, "macro", "unclosed macro: the '%' at column 9"},
    {"[Links]\n57=a,SE,%%x\n", 2, "macro", "empty macro name %%"},
    {"[Links]\n57=a,SE,%rootdir%\n", 2, "macro", "%rootdir% is always empty"},
    {"[Links]\n057=a,WL,x\n", 2, "key", "key \"057\" of [Links]: no link ID reaches it"},
    {"[Links]\n+5=a,WL,x\n", 2, "key", "no link ID reaches it"},
    {"[Links]\n0=a,WL,x\n", 2, "key", "no link ID reaches it"},
    {"[Links]\n-7=a,WL,x\n", 0, "", ""},
    {"[LinkNames]\nGhost=999\n[Links]\n57=a,WL,x\n", 2, "name", "names link 999, which no [Links]"},
    {"[LinkNames]\nBad=abc\n", 2, "name", "maps to \"abc\", which is no link ID"},
    {"[LinkNames]\nOdd=57x\n[Links]\n57=a,WL,x\n", 2, "name", "is read as link 57"},
    {"[LinkNames]\nHuge=3000000000\n[Links]\n2147483647=a,WL,x\n", 2, "name",
     "is read as link 2147483647"},  // as the lookup reads it: the largest link ID
    {"[Products]\n1=M100,a\n3=M300,c\n", 3, "products", "product key 3 follows a gap (no key 2)"},
    {"[Products]\n01=M100,a\n", 2, "products", "key \"01\" of [Products] is never read"},
    {"[Products]\n1=M100 ,a\n", 2, "products", "model \"M100 \" ends in a blank"},
    {"[Products]\n1=M100\n", 2, "products", "without a file suffix"},
    {"[Links]\n57=caf\xC3\xA9,WL,x\n", 0, "", ""},  // UTF-8 is text
    {"[Links]\n57=caf\xE9,WL,x\n", 2, "encoding", "not valid UTF-8 text at column 7"},
    {"[Links]\n57=KeyNotFound!\n", 2, "record", "reads as a missing entry"},
    {"\xEF\xBB\xBF[Links]\r\n57=a,WL,x\r\n58\r\n", 3, "syntax", "line without '='"},  // BOM, CR LF
    // Single backslashes are dropped: only \\, \, \% and an escaped blank mean something.
    {"[Links]\n57=a,SE,%helpdir%\\docs\\readme.txt\n", 2, "record",
     "field 3: the backslash at column 15 makes \"d\" literal and is itself dropped (and 1 "
     "more in the field), so the field reads \"%helpdir%docsreadme.txt\": write \\\\ for a "
     "backslash"},
    {"[Links]\n57=a,SE,%helpdir%\\\\docs\\\\readme.txt\n", 0, "", ""},
    {"[Links]\n57=a\\ b,SE,x\\,y\\%z\n", 0, "", ""},  // escaped blank, comma, percent sign
    {"[Links]\n57=a,SE,x\\\n", 2, "record", "the backslash that ends the record is dropped"},
    {"[Links]\n57=a,WE,C:\\Tools\\x.exe,-q\n", 2, "record",
     "field 3: the backslash at column 8 makes \"T\" literal"},
    // HH targets that a record cannot mean.
    {"[Links]\n57=a,HH,guide.chm::/calib.htm\n", 2, "record",
     "HH target \"guide.chm::/calib.htm\": a record cannot name a topic inside a compiled help "
     "file (the whole text is taken as a file name in the help directory, which does not "
     "exist): write the file's name without .chm (\"guide\") and give the link the ID of the "
     "topic's number in the file's context map ([MAP]), or put 11 in field 4 for the file's "
     "default topic"},
    {"[Links]\n57=a,HH,http://www.example.com/help/\n", 2, "record",
     "HH link to a web address \"http://www.example.com/help/\": it is passed on untested"},
    {"[Links]\n57=a,HH,http://www.example.com/a.htm\n", 2, "record",
     "holds \".htm\", so it is joined to the help directory like a page"},
    {"[Links]\n57=a,HH,https://www.example.com/\n", 2, "record",
     "an HH link takes only http:// for a web address, so this one is taken as the file <help "
     "directory>\\https://www.example.com/.chm, which does not exist"},
    {"[Links]\n57=a,HH,guide,11\n58=b,HH,pages\\\\a.htm\n", 0, "", ""},
    // Macros in a web address: the value goes in as it stands.
    {"[Links]\n57=a,WL,http://x/s?d=%contextid%&l=%lang%\n", 2, "macro",
     "macro %contextid% in a web address: its value is the device identifier, which starts "
     "with '#' (#Tarnwick#M100), so the rest of the address from it on becomes a fragment"},
    {"[Links]\n57=a,WL,http://x/u/%username%\n", 2, "macro",
     "macro %username% in a web address is not URL-safe"},
    {"[Links]\n57=a,WL,http://x/?l=%lang%&n=%linkid%&r=%ram%\n", 0, "", ""},
    {"[Links]\n57=%contextid%,WE,x,%contextid%\n", 0, "", ""},  // only a web address's
    {"[Links]\n57=a,WL ,x\n", 2, "record",
     "type code \"WL \" has blanks after it: only WL is known"},
    {"[Products]\n1=,m\n", 2, "products", "product record without a model (field 1)"},
    {"[Links]\n57=a,WL,"
     "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
     "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
     "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
     "abcdefghijklmnopqrstuvwxyz\n",
     2, "record", "the value is 265 characters long: the library reads its first 259 only"},
    {"[Links] x\n57=a,WL,x\n", 1, "syntax", "text after ']' is ignored: \"x\""},
    {"[]\n57=a,WL,x\n", 1, "section", "empty section name []: its entries are never read"},
    {"[Links]\n=a,WL,x\n", 2, "key", "entry without a key in [Links]: it is never read"},
    {"[LinkNames]\n[Scan=57\n[Links]\n57=a,WL,x\n", 2, "syntax",
     "'[' without ']': not a section line, read as an entry line"},
    // The reader stops at the NUL: the value reads "a,WL,x".
    {"[Links]\n57=a,WL,x\0y\n"sv, 2, "encoding", "a NUL byte ends the value there"},
};

// Runs each row through LintDatabase directly, with no file and no process. A row that gives the
// wrong number of findings ends the whole test, so the rows after it are not tried until it is
// mended; a wrong line, kind or text lets the loop go on.
TEST(Lint, FindsEachKindOfProblemOnItsLine) {
    for (const LintCase& c : kCases) {
        // The second argument holds the link IDs of sibling databases. It is empty here, so a name
        // has to find its link in the row's own text: Ghost=999 is a finding because the row holds
        // link 57 alone.
        std::vector<LintFinding> found = LintDatabase(c.text, {});
        if (c.line == 0) {
            // Reading found[0] is fine although the list should be empty: gtest evaluates the
            // streamed message only when the check fails, and then there is at least one finding.
            EXPECT_TRUE(found.empty()) << c.text << "\nfirst: " << found[0].text;
            continue;
        }
        // ASSERT, not EXPECT, because the checks below index found[0]. It can fail with no finding
        // as well as with too many, hence the tests for empty in the message; first and last
        // together show what came in excess.
        ASSERT_EQ(found.size(), 1u) << c.text << "\nfirst: " << (found.empty() ? "" : found[0].text)
                                    << "\nlast: " << (found.empty() ? "" : found.back().text);
        EXPECT_EQ(found[0].line, c.line) << c.text;
        EXPECT_EQ(found[0].kind, c.kind) << c.text;
        // A search for a part, so the wording around the quoted piece may change without touching
        // the table.
        EXPECT_NE(found[0].text.find(c.contains), std::string::npos) << found[0].text;
    }
}

// The text has no [Links] section of its own, so the verdict on Tour=401 rests on the ID list
// alone: 401 in the list settles it, while 402 leaves one finding.
TEST(Lint, ANameMayNameALinkOfASiblingDatabase) {
    EXPECT_TRUE(LintDatabase("[LinkNames]\nTour=401\n", {401}).empty());
    EXPECT_EQ(LintDatabase("[LinkNames]\nTour=401\n", {402}).size(), 1u);
}

// The three inputs differ from their answers in different ways: seven letters of the wrong case,
// two letters swapped, one letter left out. The answer comes back spelled as in the list, not as
// it was typed.
TEST(Lint, NearestNameWeighsCaseLeast) {
    EXPECT_EQ(NearestName("HELPDIR", MacroNameList()), "helpdir");
    EXPECT_EQ(NearestName("lnag", MacroNameList()), "lang");
    EXPECT_EQ(NearestName("contxtid", MacroNameList()), "contextid");
}

// lint reads the codes and names of the library's own table: each type code passes as a code,
// each macro name (but the always empty rootdir) as a known name.
TEST(Lint, KnowsEveryCodeAndMacroNameOfTheRecordTable) {
    // Other findings are allowed here, since "x" need not be a sensible target for every code.
    // What counts is that no text speaks of the type code.
    for (const LinkTypeCode& entry : kLinkTypeCodes) {
        const std::string text = "[Links]\n57=a," + std::string(entry.code) + ",x\n";
        for (const LintFinding& f : LintDatabase(text, {}))
            EXPECT_EQ(f.text.find("type code"), std::string::npos) << entry.code << ": " << f.text;
    }
    // Catches a macro name added to the library's table but not to lint's list, or the reverse.
    // The loop below then tries the names one by one.
    EXPECT_EQ(MacroNameList().size(), std::size(kMacroNames));
    for (const MacroName& entry : kMacroNames) {
        // This name is known too, but lint reports it under the same kind "macro" because its
        // value is always empty, as a row of kCases expects, so the check below would fail on it.
        if (entry.source == MacroSource::kEmpty) continue;
        const std::string text = "[Links]\n57=a,SE,%" + std::string(entry.name) + "%\n";
        for (const LintFinding& f : LintDatabase(text, {}))
            EXPECT_NE(f.kind, "macro") << entry.name << ": " << f.text;
    }
}

// Several files go into one run, and a single finding in any of them would make the status 1. A
// clean run prints nothing at all, not even a summary.
TEST(ToolLint, TheDemoDatabasesAreClean) {
    std::string help = std::string(KAVRO_DEMO_HELP);
    ToolResult r = RunTool({"lint", help + "/zvqkav10.kdb", help + "/zvokav08.m100",
                            help + "/zvokav08.m200", help + "/zvokav08.std",
                            help + "/../reserved/zvqkav10.kdb"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "") << r;
}

TEST(ToolLint, PrintsFileAndLineAndExitsOne) {
    CToolFolder folder;
    std::string file = folder.Write("help/zvqkav10.kdb",
                                    "[Link]\n57=,WH,RF,0\n[Links]\n58=,wh,RF\n58=,WH,RF\n");
    ToolResult r = RunTool({"lint", file});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out,
              file + ":1: unknown section [Link] (did you mean [Links]?): the library reads "
                     "[Links], [LinkNames] and [Products] only\n" +
                  file + ":4: type code \"wh\" is wrongly cased: type codes are case-sensitive "
                         "(did you mean WH?)\n" +
                  file + ":5: duplicate key \"58\" in [Links] (first at line 4): the first "
                         "wins, this entry is never read\n")
        << r;

    // The same file again as JSON: the exit status stays 1, so a script can rely on it in either
    // form.
    ToolResult j = RunTool({"--json", "lint", file});
    EXPECT_EQ(j.status, 1) << j;
    nlohmann::json doc = j.Json();
    EXPECT_EQ(doc["problems"], 3) << j;
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(doc["files"][0]["file"], file);
    EXPECT_EQ(doc["files"][0]["findings"][1]["line"], 4);
    EXPECT_EQ(doc["files"][0]["findings"][1]["kind"], "record");
}

TEST(ToolLint, ANameOfTheProductDatabaseMayNameAPrimaryLink) {
    CToolFolder folder;
    folder.Write("help/zvqkav10.kdb", "[Links]\n57=,WL,http://x\n[Products]\n1=M1,p\n");
    std::string product = folder.Write("help/zvokav08.p", "[LinkNames]\nHome=57\nGone=58\n");
    ToolResult r = RunTool({"lint", product});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, product + ":3: name \"Gone\" names link 58, which no [Links] section of "
                               "this database or its sibling databases holds\n")
        << r;
}

// The same database is linted twice, and only the maker in the device file changes. The finding
// thus depends on which device the database serves, not on its text.
TEST(ToolLint, ATourOfADeviceOfAnotherMakerIsLookedUpUnderTarnwick) {
    // The library asks for $TourDir$ of "#Tarnwick#" and field 4, whoever the device is.
    CToolFolder folder;
    const std::string help = folder.MakeDirectory("help");
    const std::string db = folder.Write("help/zvqkav10.kdb", "[Links]\n400=Tour,TE,start.htm,X1\n");
    for (const std::string maker : {"Tarnwick", "Other"}) {
        // Written anew for each maker under the same name. $HelpDir$ points at the folder of the
        // database, which ties the database to this device.
        const std::string devices = folder.Write(
            "devices.ini", "[#" + maker + "#X1]\n$HelpDir$=" + help + "/\n$TourDir$=/t\n");
        ToolResult r = RunTool({"--devices", devices, "lint", db});
        // With this maker the section asked for, "#Tarnwick#X1", is the device's own and holds
        // $TourDir$, so there is nothing to report.
        if (maker == "Tarnwick") {
            EXPECT_EQ(r.status, 0) << r;
            EXPECT_EQ(r.out, "") << r;
            continue;
        }
        // The device file has a $TourDir$ here too, but under "#Other#X1", while the lookup goes
        // to "#Tarnwick#X1".
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.out, db + ":2: TE link: its tour directory is looked up as $TourDir$ of "
                              "\"#Tarnwick#X1\" (the library always asks about the maker "
                              "Tarnwick), but this database serves \"#Other#X1\", of the maker "
                              "\"Other\": its own sections are never asked; write the tour as an "
                              "SE link to its page (e.g. %tourdir%\\\\start.htm), which asks "
                              "about the device itself\n")
            << r;
    }
}

// Status 2 keeps a file that could not be read apart from status 1, a file that was read and has
// findings. The path is built but nothing is written there, and the message goes to standard
// error.
TEST(ToolLint, AFileThatCannotBeReadIsAUsageError) {
    CToolFolder folder;
    ToolResult r = RunTool({"lint", folder.Path("none.kdb")});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("cannot read " + folder.Path("none.kdb")), std::string::npos) << r;
}

TEST(ToolLint, AnEscapeInTheFileNeverReachesTheTerminalRaw) {
    CToolFolder folder;
    // The bytes form a terminal sequence that sets the window title. They stand in the type code
    // field because lint quotes an unknown code in its finding, which brings them to the output.
    std::string file = folder.Write("x.kdb", "[Links]\n57=,\x1b]0;owned\x07,x\n");
    ToolResult r = RunTool({"lint", file});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r;
    // The absence of the raw bytes would also hold if the code were not quoted at all; this line
    // makes sure that it is shown, with ESC and BEL spelled out as visible \x1b and \x07.
    EXPECT_NE(r.out.find("\\x1b]0;owned\\x07"), std::string::npos) << r;
}

}  // namespace
}  // namespace kavro::tool::testing
