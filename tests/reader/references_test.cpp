// The files a topic references (reader/references.h), which the help reader writes with the
// topic before it answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/references.h"

namespace kavro::testing {
namespace {

using Names = std::vector<std::string>;

// Each row's page is taken as /sub/topic.htm, so plain relative names land in /sub. In the third
// row, "../img/a%20b.png?v=2#x" climbs from /sub to the root, loses its query and fragment and has
// %20 decoded, giving "/img/a b.png". "../../out.png" in the fourth row would climb above the root
// and is dropped.
TEST(TopicReferences, ThePagesStylesheetsImagesScriptsAndFrames) {
    const struct {
        const char* what;
        std::string html;
        Names names;
    } rows[] = {
        {"a stylesheet, an image and a script",
         "<html><head><LINK REL=stylesheet HREF=\"style.css\"><script src='js/a.js'></script>"
         "</head><body><img src=pics/logo.png></body></html>",
         {"/sub/style.css", "/sub/js/a.js", "/sub/pics/logo.png"}},
        {"a link to another topic is not part of this one",
         "<a href=\"other.htm\">other</a><area href=\"map.htm\">", {}},
        {"climbing to the root, absolute, a query, a fragment and %XX",
         "<img src=\"../img/a%20b.png?v=2#x\"><img src=\"/top.gif\"><img src=\"./c.png\">",
         {"/img/a b.png", "/top.gif", "/sub/c.png"}},
        {"addresses that are not the archive's",
         "<img src=\"http://example.com/a.png\"><script src=\"javascript:alert(1)\"></script>"
         "<img src=\"//host/x.png\"><img src=\"#frag\"><img src=\"\"><img src=\"../../out.png\">"
         "<img src=\"mk:@MSITStore:x.chm::/a.png\">",
         {}},
        {"url() and @import in a style block and a style attribute, background, entities",
         "<style>@import \"print.css\"; body { background: url( 'bg.png' ) }</style>"
         "<div style=\"background-image:url(&quot;dots.gif&quot;)\"></div>"
         "<body background=\"tile.jpg\"><img src=\"a&amp;b.png\">",
         {"/sub/print.css", "/sub/bg.png", "/sub/dots.gif", "/sub/tile.jpg", "/sub/a&b.png"}},
        {"frames, each once, and nothing in a comment",
         "<frameset><frame src=\"left.htm\"><frame src=\"left.htm\"></frameset>"
         "<!-- <img src=\"hidden.png\"> -->",
         {"/sub/left.htm"}},
        {"backslashes as the help compiler's authors write them",
         "<img src=\"img\\\\x.png\">", {"/sub/img/x.png"}},
        {"an unfinished tag at the end", "<img src=\"a.png\"><img src=\"b.pn", {"/sub/a.png"}},
    };
    // Comparing vectors checks order and count too: names must come in the order in which they
    // appear in the page, and a repeated one once.
    for (const auto& row : rows)
        EXPECT_EQ(reader::PageReferences("/sub/topic.htm", row.html), row.names) << row.what;
}

// Names resolve against the stylesheet's own folder, /css, and not that of the page using it, so
// ../img/h.png becomes /img/h.png. The sample mixes quoted and bare names, and the data: address,
// which carries its content itself, yields nothing.
TEST(TopicReferences, AStylesheetsOwnFiles) {
    EXPECT_EQ(reader::StyleReferences(
                  "/css/main.css",
                  "@import url(base.css);\n@import 'print.css';\nh1 { background: url(../img/h.png) }"
                  "\n.x { background: URL(\"data:image/png;base64,AAAA\") }"),
              (Names{"/css/base.css", "/css/print.css", "/img/h.png"}));
}

TEST(TopicReferences, AreBoundedAndLinear) {
    std::string many;
    // The names are all different, so the result is cut by the limit and not by the removal of
    // repeats.
    for (int i = 0; i < 1000; ++i) many += "<img src=\"i" + std::to_string(i) + ".png\">";
    EXPECT_EQ(reader::PageReferences("/a.htm", many).size(), reader::kMaxReferences);
    // Many url( with one @import at the very end: each is found once.
    std::string css;
    // This makes 480,000 bytes. A scan that searched on to the distant @import again from each
    // url( would read about 4.8 thousand million bytes in all, which would show as a very slow
    // test.
    for (int i = 0; i < 20000; ++i) css += "a{background:url(x.png)}";
    css += "@import 'last.css';";
    // Repeats must not use up the limit: the check above holds it to at most 1000, so counting all
    // 20,000 uses of x.png would leave no room for last.css.
    EXPECT_EQ(reader::StyleReferences("/s.css", css), (Names{"/x.png", "/last.css"}));
}

}  // namespace
}  // namespace kavro::testing
