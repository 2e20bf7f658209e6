// The viewer pages: the sitemap parser on real-world, sloppy and hostile snippets, the escaping
// of everything the pages take from a help file, the words of the search, and the pages written
// into a copy made by hand.
#include "reader/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/posix_test_support.h"

namespace kavro::testing {
namespace {

namespace viewer = kavro::reader::viewer;
using viewer::SitemapItem;

// An item as one line: "depth|name|title>local,title>local|see also".
std::string Show(const SitemapItem& item) {
    // Both bars are written even when a part is empty, so "0|Real|" is an item without links and
    // "0||" one without name or links. A third bar comes only with a see-also: in
    // "0|device||scanner" the part between the second and third bar is the empty list of links.
    std::string text = std::to_string(item.nDepth) + "|" + item.strName + "|";
    for (size_t i = 0; i < item.links.size(); ++i)
        text += (i ? "," : "") + item.links[i].strTitle + ">" + item.links[i].strLocal;
    if (!item.strSeeAlso.empty()) text += "|" + item.strSeeAlso;
    return text;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    // The iterator does not go into subfolders and returns names in no fixed order, so the sort
    // below is what lets a caller compare the result with a written-out list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Turns the parser's items into Show lines, so that a table row can state a whole result as
// strings and a failure prints both lists readably.
std::vector<std::string> Parsed(std::string_view text) {
    std::vector<std::string> lines;
    for (const SitemapItem& item : viewer::ParseSitemap(text)) lines.push_back(Show(item));
    return lines;
}

// Builds one list entry with a single topic. Both values go in unescaped, so callers can pass
// entities, line breaks or raw bytes for the parser to deal with. A double quote in either would
// end the attribute early. The <LI> is never closed.
std::string Entry(std::string_view name, std::string_view local) {
    return "<LI> <OBJECT type=\"text/sitemap\">\n<param name=\"Name\" value=\"" + std::string(name) +
           "\">\n<param name=\"Local\" value=\"" + std::string(local) + "\">\n</OBJECT>\n";
}

// Each row gives a sitemap and the complete list of items it must yield, in file order. In the row
// on depth jumps the entries sit inside 4, 6 and 3 open lists, yet come out at depths 0, 1 and 0:
// the first entry is always at the top and a later one is at most one level below the one before
// it.
TEST(ViewerSitemap, ReadsContentsAndIndexFiles) {
    struct Row {
        // Printed when the row fails; the parser never sees it.
        const char* what;
        std::string text;
        std::vector<std::string> expected;
    } rows[] = {
        {"a contents file as HTML Help Workshop writes it",
         "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\n<HTML>\n<HEAD>\n"
         "<meta name=\"GENERATOR\" content=\"Microsoft&reg; HTML Help Workshop 4.1\">\n"
         "<!-- Sitemap 1.0 -->\n</HEAD><BODY>\n"
         "<OBJECT type=\"text/site properties\">\n<param name=\"ImageType\" value=\"Folder\">\n"
         "</OBJECT>\n<UL>\n" + Entry("Introduction", "intro.htm") + "<UL>\n" +
             Entry("Wiring", "sub/wiring.htm#pins") + "</UL>\n" + Entry("Calibration", "calib.htm") +
             "</UL>\n</BODY></HTML>\n",
         {"0|Introduction|>intro.htm", "1|Wiring|>sub/wiring.htm#pins", "0|Calibration|>calib.htm"}},
        {"an index entry with two topics, a sub-entry and a see-also",
         "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"scanner\">"
         "<param name=\"Name\" value=\"Getting started\"><param name=\"Local\" value=\"a.htm\">"
         "<param name=\"Name\" value=\"Scanning\"><param name=\"Local\" value=\"b.htm\"></OBJECT>"
         "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"head\">"
         "<param name=\"Local\" value=\"c.htm\"></OBJECT></UL>"
         "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"device\">"
         "<param name=\"See Also\" value=\"scanner\"></OBJECT></UL>",
         {"0|scanner|Getting started>a.htm,Scanning>b.htm", "1|head|>c.htm", "0|device||scanner"}},
        {"any case, unquoted and single-quoted values, blanks around =",
         "<ul><li><object TYPE=TEXT/SITEMAP><PARAM NAME='name' VALUE = 'One'>"
         "<Param Name=LOCAL Value=one.htm></Object></ul>",
         {"0|One|>one.htm"}},
        {"a missing </OBJECT> ends at the next <OBJECT>; a missing </UL> keeps the depth",
         "<UL>" + std::string("<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"A\">"
                              "<param name=\"Local\" value=\"a.htm\">") +
             "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"B\">"
             "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"C\">",
         {"0|A|>a.htm", "1|B|", "1|C|"}},
        {"entities in values, blanks collapsed",
         Entry("A &amp; B &lt;c&gt; caf&eacute; &#233;&#xE9; &#65 &bogus; &", "x%20y.htm") +
             Entry("  two\n  lines  ", "t.htm"),
         {"0|A & B <c> café éé A &bogus; &|>x%20y.htm", "0|two lines|>t.htm"}},
        {"text that is not UTF-8 is Windows-1252", Entry("Caf\xE9 \x93quoted\x94 \x80", "c.htm"),
         {"0|Café \u201Cquoted\u201D \u20AC|>c.htm"}},
        {"comments and declarations hide what they hold",
         "<!-- <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Hidden\"> -->" +
             Entry("Shown", "s.htm") + "<!DOCTYPE x <OBJECT>>",
         {"0|Shown|>s.htm"}},
        {"a list closed too often never goes below the top", "</UL></UL>" + Entry("A", "a") +
                                                                 "<UL>" + Entry("B", "b"),
         {"0|A|>a", "0|B|>b"}},
        {"a depth never jumps more than one level below the entry before it",
         "<UL><UL><UL><UL>" + Entry("Deep", "d.htm") + "<UL><UL>" + Entry("Deeper", "e.htm") +
             "</UL></UL></UL>" + Entry("Back", "f.htm"),
         {"0|Deep|>d.htm", "1|Deeper|>e.htm", "0|Back|>f.htm"}},
        {"params outside an object, objects of other types and params without a value",
         "<param name=\"Name\" value=\"Stray\"><OBJECT type=\"application/x-oleobject\">"
         "<param name=\"Name\" value=\"Ole\"></OBJECT><OBJECT type=\"text/sitemap\">"
         "<param name=\"Name\"><param name=\"Name\" value=\"Real\"></OBJECT>",
         {"0|Real|"}},
        {"an unfinished tag at the end is dropped; the entry before it stays",
         Entry("Kept", "k.htm") + "<OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Lost",
         {"0|Kept|>k.htm", "0||"}},
        {"a '<' that opens no tag is text", "a < b <3 <<" + Entry("After", "a.htm"),
         {"0|After|>a.htm"}},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the results of those after it.
    for (const Row& row : rows) EXPECT_EQ(Parsed(row.text), row.expected) << row.what;
}

// Each row repeats one unfinished construct until it fills megabytes. A parser that looked to the
// end of the text for a missing terminator at each occurrence would take quadratic time here, so
// the test measures time as well as the number of items.
TEST(ViewerSitemap, HostileInputEndsInOnePassAndStaysBounded) {
    const auto repeated = [](std::string_view piece, size_t times) {
        std::string text;
        // One allocation up front; the inputs run to millions of characters and are built by small
        // appends.
        text.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i) text.append(piece);
        return text;
    };
    struct Row {
        const char* what;
        std::string text;
    } rows[] = {
        {"tags that never end", repeated("<a ", 700000)},
        {"comments that never end", repeated("<!--", 500000)},
        {"quotes that never close", repeated("<p title=\"", 200000)},
        {"character references without end", repeated("&#", 1000000)},
        {"end tags without end", repeated("</", 1000000)},
        {"raw '<' everywhere", repeated("<", 2000000)},
        {"a list a million deep", repeated("<UL>", 1000000) + Entry("x", "x.htm")},
        {"attributes without end", "<OBJECT " + repeated("a=b ", 500000)},
    };
    // ParseSitemap and PageText both run between the two clock readings, so the time limit holds
    // for their sum.
    for (const Row& row : rows) {
        const auto start = std::chrono::steady_clock::now();
        const auto items = viewer::ParseSitemap(row.text);
        std::string title;
        viewer::PageText(row.text, &title);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One pass takes milliseconds; a quadratic one would take hours on these.
        EXPECT_LT(seconds, 30.0) << row.what;
        // Only the row with the deep list holds a complete entry, so one item is the most that a
        // row may give.
        EXPECT_LE(items.size(), 1u) << row.what;
    }
    // Entries beyond the limit are dropped.
    const std::string many = repeated("<OBJECT type=\"text/sitemap\">", viewer::kMaxItems + 10);
    // None of the objects is closed, and each ends where the next begins. They have no params
    // either, but an entry without name and links still counts, so without the limit there would
    // be ten more.
    EXPECT_EQ(viewer::ParseSitemap(many).size(), viewer::kMaxItems);
    // Depths stay within what a page can nest.
    std::string deep;
    // Each round opens a list, adds an entry and closes nothing, so entry number i is nested i
    // levels below the first, which has depth 0.
    for (size_t i = 0; i < viewer::kMaxDepth + 20; ++i) deep += "<UL>" + Entry("x", "x.htm");
    const auto items = viewer::ParseSitemap(deep);
    // Too deep an entry is kept and only its depth is held back, hence the full count. ASSERT,
    // because the lines below index into the items.
    ASSERT_EQ(items.size(), viewer::kMaxDepth + 20);
    // Entry kMaxDepth is the first to reach the limit by its own nesting. The last entry, 19
    // further on, must show the same depth.
    EXPECT_EQ(items[viewer::kMaxDepth].nDepth, viewer::kMaxDepth);
    EXPECT_EQ(items.back().nDepth, viewer::kMaxDepth);
}

TEST(ViewerText, EscapesForPagesAndScripts) {
    EXPECT_EQ(viewer::HtmlEscaped("<a href=\"x\">Tom & 'Jerry'</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
    struct Row {
        std::string text;
        std::string expected;
    } rows[] = {
        {"plain text 1.2", "\"plain text 1.2\""},
        {"</script><!--", "\"\\u003c\\u002fscript\\u003e\\u003c!--\""},
        {"quote \" back \\ apos ' amp &", "\"quote \\u0022 back \\u005c apos \\u0027 amp \\u0026\""},
        {"tab\tnewline\n\x01", "\"tab\\u0009newline\\u000a\\u0001\""},
        {"caf\xC3\xA9 \xE2\x80\xA8", "\"caf\\u00e9 \\u2028\""},                  // U+2028 ends a line in JS
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},                              // a surrogate pair
        {"bad \xFF\xC0", "\"bad \\ufffd\\ufffd\""},                               // ill-formed UTF-8
    };
    for (const Row& row : rows) EXPECT_EQ(viewer::JsString(row.text), row.expected) << row.text;
    // The flag decides whether '/' stays as a separator. '#' and '%' are encoded in a path, as
    // they would otherwise start a fragment or an escape.
    EXPECT_EQ(viewer::PercentEncoded("sub/a b#c%", true), "sub/a%20b%23c%25");
    EXPECT_EQ(viewer::PercentEncoded("sub/a", false), "sub%2Fa");
    // The '#' between path and fragment is put in by FileUrl itself, and the two sides are encoded
    // separately.
    EXPECT_EQ(viewer::FileUrl("/c/a b.htm", "x y"), "file:///c/a%20b.htm#x%20y");
    // The address is that of the frame page, and the topic travels in its fragment. The topic
    // loses its leading slash and has its inner slashes encoded, and its own '#' becomes %23, so
    // that the address keeps a single bare '#'.
    EXPECT_EQ(viewer::ViewerUrl("/c/k", "/sub/a b.htm", "pins"),
              "file:///c/k/%24kavro/viewer.htm#sub%2Fa%20b.htm%23pins");
    // With an empty anchor no %23 is left hanging at the end.
    EXPECT_EQ(viewer::ViewerUrl("/c/k", "/index.htm", ""), "file:///c/k/%24kavro/viewer.htm#index.htm");
}

TEST(ViewerText, WordsAreFoldedRunsOfLettersAndDigits) {
    // Some literals are split after a hex escape because such an escape takes in every hex digit
    // that follows: in an unsplit "\x9Cber" the b and e would belong to the number. The last row
    // sets the length limit: a word of 64 letters is kept, one of 65 is dropped whole instead of
    // being cut, and the word after it is still found.
    struct Row {
        std::string text;
        std::vector<std::string> expected;
    } rows[] = {
        {"Scan 300 dpi, then SCAN.", {"scan", "300", "dpi", "then", "scan"}},
        {"kavro-chm's_x", {"kavro", "chm", "s", "x"}},
        {"\xC3\x9C" "ber \xC3\xBC" "ber \xC3\x9C" "BER", {"\xC3\xBC" "ber", "\xC3\xBC" "ber", "\xC3\xBC" "ber"}},
        {"\xD0\x9C\xD0\x98\xD0\xA0 a\xC2\xA0" "b \xE2\x80\x94 c\xC2\xAB" "d\xC2\xBB",
         {"\xD0\xBC\xD0\xB8\xD1\x80", "a", "b", "c", "d"}},  // Cyrillic folds; nbsp, dash, quotes split
        {std::string(64, 'a') + " " + std::string(65, 'b') + " c", {std::string(64, 'a'), "c"}},
    };
    for (const Row& row : rows) EXPECT_EQ(viewer::Words(row.text), row.expected) << row.text;
}

TEST(ViewerText, PageTextIsWhatAReaderSees) {
    std::string title;
    // The input mixes what must split words with what must not. <b> leaves "calibrate" in one
    // piece, while <br> and the end of a paragraph separate. The "</p>" inside the script string
    // does not end the script, but "</script >" with its blank does.
    const std::string text = viewer::PageText(
        "<html><head><title> The &amp; \n title </title><style>p{x:y}</style>"
        "<script>var hidden = \"</p>\";</script ></head><body><p>Cali<b>bra</b>te"
        "<br>head</p><!-- comment word --><SCRIPT type=x>also hidden</SCRIPT>caf&eacute;</body>",
        &title);
    // The title comes back through the pointer with its entity decoded and its blanks and line
    // break collapsed to single spaces.
    EXPECT_EQ(title, "The & title");
    // The title is part of the text as well, which is why the list starts with its words; the '&'
    // between them makes no word. Nothing from the style, the scripts or the comment may appear.
    EXPECT_EQ(viewer::Words(text),
              (std::vector<std::string>{"the", "title", "calibrate", "head", "caf\xC3\xA9"}));
}

// ---- The pages, in a copy made by hand ------------------------------------------------------

class ViewerPages : public ::testing::Test {
protected:
    // The name is relative to the copy and may contain a folder, such as "sub/c.htm"; no test
    // creates that folder beforehand.
    void Put(const std::string& name, std::string_view bytes) { WriteFile(m_dir / name, bytes); }
    // Reads a generated page. They all lie in $kavro inside the copy, which is why the links
    // expected below start with "../".
    std::string Page(const std::string& name) { return ReadFile(m_dir / ("$kavro/" + name)); }
    // Title and body go in as they are, so a test can pass markup or entities in either.
    static std::string Topic(std::string_view title, std::string_view body) {
        return "<html><head><title>" + std::string(title) + "</title></head><body>" +
               std::string(body) + "</body></html>";
    }

    // gtest constructs a new fixture for each test, so each one starts with its own CTempDir.
    CTempDir m_dir;
};

// Follows the two stages of writing. WriteFramePage gives a complete frame at once, with
// placeholder panes; WritePanes then puts the real panes in their place. The order of the checks
// matters, since each describes the folder between two calls.
TEST_F(ViewerPages, TheFramePageWorksAtOnceAndThePanesReplaceTheirPlaceholders) {
    Put("index.htm", Topic("Home", "home"));
    // The first value is the title of the pages, the second names the contents file and the last
    // is the topic that opens first. That topic is given from the root of the copy: "/index.htm"
    // becomes "../index.htm" in the frame.
    viewer::Sources sources{"Guide & <Co>", "", "", "/index.htm"};
    EXPECT_FALSE(viewer::PanesWritten(m_dir.Path()));
    ASSERT_TRUE(viewer::WriteFramePage(m_dir.Path(), sources));
    // The panes exist as files by now, but placeholders do not count as written.
    EXPECT_FALSE(viewer::PanesWritten(m_dir.Path()));
    const std::string frame = Page("viewer.htm");
    EXPECT_NE(frame.find("<title>Guide &amp; &lt;Co&gt;</title>"), std::string::npos) << frame;
    EXPECT_NE(frame.find("<iframe id=\"side\" name=\"side\" src=\"contents.htm\""), std::string::npos);
    EXPECT_NE(frame.find("<iframe id=\"main\" name=\"main\" src=\"../index.htm\""), std::string::npos);
    // The refresh tag makes the browser load a placeholder again by itself, so an open viewer
    // picks up the real pane once it is there. The same tag tells the two kinds of page apart in
    // the checks after WritePanes.
    for (const char* pane : {"contents.htm", "keywords.htm", "search.htm"})
        EXPECT_NE(Page(pane).find("http-equiv=\"refresh\""), std::string::npos) << pane;
    // All permission bits are compared, so the folder must give its owner full access and nobody
    // else any.
    EXPECT_EQ((std::filesystem::status(m_dir / "$kavro").permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_all);

    ASSERT_TRUE(viewer::WritePanes(m_dir.Path(), sources));
    EXPECT_TRUE(viewer::PanesWritten(m_dir.Path()));
    for (const char* pane : {"contents.htm", "keywords.htm", "search.htm"})
        EXPECT_EQ(Page(pane).find("http-equiv=\"refresh\""), std::string::npos) << pane;
    // A frame page written again (a second caller) leaves the panes as they are.
    ASSERT_TRUE(viewer::WriteFramePage(m_dir.Path(), sources));
    EXPECT_EQ(Page("contents.htm").find("http-equiv=\"refresh\""), std::string::npos);
    // Nothing temporary is left.
    EXPECT_EQ(Names(m_dir / "$kavro"),
              (std::vector<std::string>{"contents.htm", "keywords.htm", "search-index.js",
                                        "search.htm", "viewer.htm"}));
}

// Covers the way from a target in the contents file to a link in the page. A target that leads to
// a file of the copy, or to a well-formed web address, becomes a link; any other keeps its name on
// the page as plain text.
TEST_F(ViewerPages, LinksGoToFilesOfTheCopyFoundAsHtmlHelpFindsThem) {
    Put("Intro.htm", Topic("Intro", "x"));
    Put("sub/a b.htm", Topic("Blank", "x"));
    // "Sub\a b.htm#Part 2" needs the most steps: the backslash becomes a slash, "Sub" matches the
    // folder "sub", and the blanks in path and anchor are encoded. "sub/../intro.htm" stays inside
    // the copy and is resolved, but "../intro.htm" climbs out of it and gets no link, although a
    // file of that name exists at the root.
    Put("guide.hhc",
        "<UL>" + Entry("Case", "intro.HTM") + Entry("Blank", "Sub\\a b.htm#Part 2") +
            Entry("Encoded", "sub/a%20b.htm") + Entry("Storage", "ms-its:guide.chm::/Intro.htm") +
            Entry("Dots", "sub/../intro.htm") + Entry("Climbs", "../intro.htm") +
            Entry("Missing", "gone.htm") + Entry("Web", "https://example.com/a?b=1&c=2") +
            Entry("Script", "javascript:alert(1)") + Entry("Data", "data:text/html,<b>x</b>") +
            Entry("VbScript", " VBScript:x") + Entry("WebBlank", "http://a b") + "</UL>");
    ASSERT_TRUE(viewer::WritePanes(m_dir.Path(), {"T", "guide.hhc", "", ""}));
    const std::string page = Page("contents.htm");
    // In the order of the entries above. Links carry the spelling found on disk, as in "Intro.htm"
    // for "intro.HTM", because a file system may tell upper from lower case. The last line shows
    // that an http address with a blank in it is refused as well.
    const char* expected[] = {
        "<li><a href=\"../Intro.htm\">Case</a></li>",
        "<li><a href=\"../sub/a%20b.htm#Part%202\">Blank</a></li>",
        "<li><a href=\"../sub/a%20b.htm\">Encoded</a></li>",
        "<li><a href=\"../Intro.htm\">Storage</a></li>",
        "<li><a href=\"../Intro.htm\">Dots</a></li>",
        "<li><span class=\"nolink\">Climbs</span></li>",
        "<li><span class=\"nolink\">Missing</span></li>",
        "<li><a href=\"https://example.com/a?b=1&amp;c=2\">Web</a></li>",
        "<li><span class=\"nolink\">Script</span></li>",
        "<li><span class=\"nolink\">Data</span></li>",
        "<li><span class=\"nolink\">VbScript</span></li>",
        "<li><span class=\"nolink\">WebBlank</span></li>",
    };
    for (const char* line : expected) EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
    // Without this a click would open the topic inside the side pane; "main" is the name that the
    // frame page gives its large frame.
    EXPECT_NE(page.find("<base target=\"main\">"), std::string::npos);
}

// Puts markup with script in each place from which the pages take text: the viewer title, the
// entry names, the topic titles and the see-also. It must come out as visible text everywhere.
TEST_F(ViewerPages, NothingFromTheFileCanRunAsScript) {
    // The leading quote and bracket would close an attribute value and its tag if they were copied
    // unescaped; the script and the image with its handler would then be live.
    const std::string evil = "x\"><script>alert(1)</script><img src=x onerror=alert(2)>";
    // The page title aims at the search index instead: it tries to end a script element, and
    // U+2028 is a line end in older JavaScript string literals.
    Put("evil.htm", "<title>" + std::string("</script><script>alert(3)</script>\u2028") +
                        "</title><body>word</body>");
    // Single quotes around the value, so that the double quote in the text belongs to the name and
    // does not end it.
    Put("t.hhc", "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value='" + evil +
                     "'><param name=\"Local\" value=\"evil.htm\"></OBJECT></UL>");
    // The first Name is the key and the second the title of the first topic. With two Locals and a
    // See Also, the text passes through each of the forms in which the keyword pane shows an
    // entry.
    Put("t.hhk", "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value='" + evil +
                     "'><param name=\"Name\" value='" + evil +
                     "'><param name=\"Local\" value=\"evil.htm\"><param name=\"Local\" "
                     "value=\"evil.htm\"><param name=\"See Also\" value='" + evil +
                     "'></OBJECT></UL>");
    // No contents or index file is named, so t.hhc and t.hhk are found by looking in the root.
    ASSERT_TRUE(viewer::WritePanes(m_dir.Path(), {evil, "", "", ""}));
    for (const char* name : {"contents.htm", "keywords.htm", "search.htm"}) {
        const std::string page = Page(name);
        // The first three checks look for the markup in live form. The fourth asks for the escaped
        // text, so a page that simply left the name out fails too.
        EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos) << name;
        EXPECT_EQ(page.find("<img"), std::string::npos) << name;
        EXPECT_EQ(page.find("<script>alert"), std::string::npos) << name;
        EXPECT_NE(page.find("x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;"),
                  std::string::npos)
            << name;
    }
    // The key is written a second time, into an attribute, where an unescaped quote would be
    // enough to break out.
    EXPECT_NE(Page("keywords.htm").find("data-key=\"x&quot;&gt;&lt;script&gt;"), std::string::npos);
    const std::string index = Page("search-index.js");
    EXPECT_EQ(index.find('<'), std::string::npos) << index;
    EXPECT_EQ(index.find("\xE2\x80\xA8"), std::string::npos) << index;
    EXPECT_NE(index.find("[\"\\u003c\\u002fscript\\u003e\\u003cscript\\u003ealert(3)"), std::string::npos)
        << index;
    // With nothing but printable ASCII and newlines, the index reads the same whatever encoding
    // the browser assumes. The cast prints a bad byte as a number.
    for (const unsigned char c : index) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
}

// Four files contain the word "scanning", but only a.htm and b.HTML may be listed for it:
// notes.txt is not a topic and $kavro is skipped.
TEST_F(ViewerPages, TheSearchIndexHoldsEveryWordWithExactlyItsTopics) {
    // The &nbsp; has to separate "calibrate" from "it", while the tags around "head" leave that
    // word whole.
    Put("a.htm", Topic("Alpha", "Scanning the <b>head</b>; calibrate&nbsp;it"));
    Put("b.HTML", Topic("Beta", "<p>scanning</p><script>var calibrate;</script>"));
    Put("sub/c.htm", Topic("Gamma", "HEAD and tail"));
    Put("notes.txt", "scanning is not a topic");
    Put("$kavro/old.htm", Topic("Old", "scanning"));  // the viewer's own folder is no topic
    ASSERT_TRUE(viewer::WritePanes(m_dir.Path(), {"T", "", "", ""}));
    const std::string index = Page("search-index.js");
    // rfind with position 0 can match only at the start, so this checks that the index begins with
    // exactly these lines.
    EXPECT_EQ(index.rfind("var KAVRO_SEARCH_INDEX = {\n\"partial\": false,\n\"topics\": [\n", 0), 0u);
    // Topics by title: Alpha 0, Beta 1, Gamma 2.
    EXPECT_NE(index.find("[\"Alpha\",\"..\\u002fa.htm\"],\n[\"Beta\",\"..\\u002fb.HTML\"],\n"
                         "[\"Gamma\",\"..\\u002fsub\\u002fc.htm\"]\n"),
              std::string::npos)
        << index;
    // The numbers are positions in the topic list. "head" has [0,2] because "HEAD" in Gamma is
    // folded to the same word. "calibrate" has only [0], since in Beta it occurs inside a script.
    // "alpha" shows that title words are indexed too.
    const char* words[] = {"[\"scanning\",[0,1]]", "[\"head\",[0,2]]", "[\"calibrate\",[0]]",
                           "[\"tail\",[2]]", "[\"alpha\",[0]]", "[\"it\",[0]]"};
    for (const char* word : words) EXPECT_NE(index.find(word), std::string::npos) << word << "\n" << index;
    EXPECT_EQ(index.find("\"var\""), std::string::npos);  // script text is not searched
    EXPECT_EQ(index.find("Old"), std::string::npos);
    // Without a .hhc, the contents are the topics by title.
    const std::string contents = Page("contents.htm");
    EXPECT_NE(contents.find("<li><a href=\"../a.htm\">Alpha</a></li>\n<li><a href=\"../b.HTML\">Beta</a></li>\n"
                            "<li><a href=\"../sub/c.htm\">Gamma</a></li>"),
              std::string::npos)
        << contents;
    EXPECT_NE(Page("keywords.htm").find("This help file has no index."), std::string::npos);
}

TEST_F(ViewerPages, ASearchIndexOverItsBoundSaysItIsPartial) {
    // One topic with five different words, counting the "A" of its title, which makes five pairs
    // of word and topic against a bound of three.
    Put("a.htm", Topic("A", "one two three four"));
    viewer::Limits limits;
    limits.nMaxPostings = 3;
    ASSERT_TRUE(viewer::WritePanes(m_dir.Path(), {"T", "", "", ""}, limits));
    const std::string index = Page("search-index.js");
    EXPECT_NE(index.find("\"partial\": true"), std::string::npos);
    size_t pairs = 0;
    // With a single topic every word entry ends in ",[0]]", so counting that ending counts the
    // pairs kept. Which three words they are is left open.
    for (size_t at = index.find(",[0]]"); at != std::string::npos; at = index.find(",[0]]", at + 1)) ++pairs;
    EXPECT_EQ(pairs, 3u) << index;
}

// A contents file that is named and found wins. Otherwise the first one by name in the root is
// taken, so "b-first.hhc" comes before "named.hhc". The file in "sub" would sort before both but
// is not considered.
TEST_F(ViewerPages, TheSitemapsComeFromTheSystemRecordsElseTheRoot) {
    Put("a.htm", Topic("A", "x"));
    Put("named.hhc", "<UL>" + Entry("Named", "a.htm") + "</UL>");
    Put("b-first.hhc", "<UL>" + Entry("First of the root", "a.htm") + "</UL>");
    Put("sub/a-sub.hhc", "<UL>" + Entry("In a folder", "a.htm") + "</UL>");
    Put("Keys.HHK", "<UL>" + Entry("key", "a.htm") + "</UL>");
    // "NAMED.hhc" finds "named.hhc" regardless of case. No index file is given, so Keys.HHK is
    // picked from the root, with its extension in capitals.
    ASSERT_TRUE(viewer::WritePanes(m_dir.Path(), {"T", "NAMED.hhc", "", ""}));
    EXPECT_NE(Page("contents.htm").find(">Named</a>"), std::string::npos);
    EXPECT_NE(Page("keywords.htm").find("<a href=\"../a.htm\">key</a>"), std::string::npos);
    // The second call writes over the panes of the first, so the page read next shows only the
    // fallback.
    ASSERT_TRUE(viewer::WritePanes(m_dir.Path(), {"T", "missing.hhc", "", ""}));
    EXPECT_NE(Page("contents.htm").find(">First of the root</a>"), std::string::npos);
}

TEST_F(ViewerPages, IndexEntriesWithSeveralTopicsListThemByTitle) {
    Put("a.htm", Topic("Topic A", "x"));
    Put("b.htm", Topic("Topic B", "x"));
    // The second Name titles the first Local. The second Local has no title of its own and takes
    // that of its page, "Topic B". The third leads to no file and is left out of the list.
    Put("k.hhk",
        "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"scan\">"
        "<param name=\"Name\" value=\"First\"><param name=\"Local\" value=\"a.htm\">"
        "<param name=\"Local\" value=\"b.htm\"><param name=\"Local\" value=\"gone.htm\"></OBJECT>"
        "<UL>" + Entry("sub", "b.htm") + "</UL></UL>");
    ASSERT_TRUE(viewer::WritePanes(m_dir.Path(), {"T", "", "", ""}));
    const std::string page = Page("keywords.htm");
    // Several topics give a plain key with a list of links, while a single topic makes the key
    // itself the link. The items are not nested in one another: depth is carried by data-depth and
    // by a margin of 1.2em a level.
    EXPECT_NE(page.find("<li data-depth=\"0\" data-key=\"scan\" style=\"margin-left:0.0em\"><span "
                        "class=\"key\">scan</span><ul class=\"hits\"><li><a href=\"../a.htm\">First</a>"
                        "</li><li><a href=\"../b.htm\">Topic B</a></li></ul></li>\n"
                        "<li data-depth=\"1\" data-key=\"sub\" style=\"margin-left:1.2em\"><a "
                        "href=\"../b.htm\">sub</a></li>"),
              std::string::npos)
        << page;
}

}  // namespace
}  // namespace kavro::testing
