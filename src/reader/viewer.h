// The viewer of an unpacked compiled help file: the pages that show its table of contents
// (.hhc), its index (.hhk) and a full-text search beside the topic, as the Windows viewer does.
// Standard library only (and the portable UTF-8 and case-folding helpers).
//
// The pages live in the folder "$kavro" of the unpacked copy, a name no archive entry takes
// (the topics never begin with "#" or "$"):
//   $kavro/viewer.htm        the frame page: the side pane (iframe "side") and the topic (iframe
//                            "main"); the topic comes from the page's own fragment, the entry
//                            path percent-encoded with its "#fragment" ("#sub%2Fa.htm%23pins"),
//                            read again when the fragment changes
//   $kavro/contents.htm      the contents tree; every link targets "main"
//   $kavro/keywords.htm      the index with a filter box (the shown entries follow the typing)
//   $kavro/search.htm        the search box; it loads search-index.js with <script src>
//   $kavro/search-index.js   "var KAVRO_SEARCH_INDEX = {...};": every topic (title, link) and
//                            every word (folded as FoldWord folds it) with the topics holding it
// No page scripts another frame (pages from file:// cannot, in Chromium and Firefox): the panes
// reach the main pane by links with target="main" only. Nothing needs a network.
//
// Everything taken from the archive is outside input: names and titles are HTML-escaped in the
// pages and written as \u-escaped ASCII in the script; a link is made only to a file of the
// copy (or to an http/https address), never to a "javascript:" or other address.
//
// Each file is written under a temporary name beside its final one and renamed into place, so a
// browser never reads half a page and two writers of one copy never harm each other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::reader::viewer {

// ---- The sitemap format of .hhc and .hhk files ---------------------------------------------
//
// <UL> nests a list, </UL> ends one; each <OBJECT type="text/sitemap"> ... </OBJECT> is one
// entry, with <param name="..." value="..."> children:
//   Name      the first is the entry's name (the keyword, in an index); a later one names the
//             topic of the Local that follows it (an index entry with several topics)
//   Local     a topic of the archive ("sub/a.htm#pins"); an entry may have several
//   See Also  another keyword (index)
// Tags and parameter names in any case; values with entities decoded (text that is not valid
// UTF-8 is read as Windows-1252); comments skipped; a missing </OBJECT> ends at the next
// <OBJECT>, a missing </UL> leaves the depth as it is; <LI> and anything else are ignored. The
// parse is one pass over the text (no input makes it quadratic) and keeps at most kMaxItems
// entries; an unfinished tag at the end is dropped.

struct SitemapLink {
    std::string strTitle;  // the Name before it, or "" when none came
    std::string strLocal;  // as written
};

struct SitemapItem {
    size_t nDepth = 0;  // 0 in the outermost list; never more than one below the entry before
                        // it, and at most kMaxDepth
    std::string strName;
    std::vector<SitemapLink> links;
    std::string strSeeAlso;
};

inline constexpr size_t kMaxItems = 500000;
inline constexpr size_t kMaxDepth = 40;

std::vector<SitemapItem> ParseSitemap(std::string_view text);

// ---- Text ------------------------------------------------------------------------------------

// `text` with &amp; &lt; &gt; &quot; and ' made entities: safe in element text and in quoted
// attribute values.
std::string HtmlEscaped(std::string_view text);

// `text` (UTF-8) as a double-quoted JavaScript string literal of printable ASCII: quotes,
// backslashes, "<", ">", "&", "/" and everything outside printable ASCII as \uXXXX escapes
// (surrogate pairs above U+FFFF; ill-formed UTF-8 as U+FFFD), so it can never end a <script>
// element or the string.
//   JsString("a</script>\"") -> "\"a\u003c\u002fscript\u003e\u0022\""
std::string JsString(std::string_view text);

// Every byte but letters, digits, "-", ".", "_", "~" (and "/" when `keepSlash`) as %XX.
// (Inline, with FileUrl and ViewerUrl, so the library makes the viewer's URL without the rest.)
inline std::string PercentEncoded(std::string_view text, bool keepSlash) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/')) {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

// A "file://" URL of an absolute path, with "#" and the fragment when that is not empty
// (PercentEncoded, the path keeping its "/"):  FileUrl("/c/a b.htm", "x") -> "file:///c/a%20b.htm#x"
inline std::string FileUrl(std::string_view path, std::string_view fragment) {
    std::string url = "file://" + PercentEncoded(path, true);
    if (!fragment.empty()) url += "#" + PercentEncoded(fragment, false);
    return url;
}

// The words of a text as the search finds them: runs of letters and digits (ASCII letters and
// digits, and every character beyond ASCII but the Latin-1 and general punctuation, spaces and
// symbols), each folded as base/case_fold.h folds names. Words longer than kMaxWordLength
// characters are not words. The search page splits and folds what is typed by the same rules.
inline constexpr size_t kMaxWordLength = 64;
std::vector<std::string> Words(std::string_view text);

// The text of an HTML page as a reader sees it: tags, comments, <script> and <style> removed
// (a tag that is no inline one, such as <p> or <br>, counts as a blank), entities decoded,
// Windows-1252 when it is not valid UTF-8. `title` gets the <title>'s text, blanks collapsed.
std::string PageText(std::string_view html, std::string* title);

// ---- The pages -------------------------------------------------------------------------------

// What the reader knows of the archive: its /#SYSTEM records 3 (title), 0 (contents file) and
// 1 (index file), as texts ("" when missing), and its default topic.
struct Sources {
    std::string strTitle;
    std::string strContentsFile;  // "guide.hhc"; none: the first *.hhc of the copy's root
    std::string strIndexFile;     // "guide.hhk"; none: the first *.hhk of the copy's root
    std::string strDefaultTopic;  // "/index.htm", the archive's spelling; "" for none
};

// Bounds of what the panes take from the copy.
struct Limits {
    uint64_t nMaxFiles = 100000;                  // files of the copy looked at
    uint64_t nMaxSitemapBytes = 64ull << 20;      // read of a .hhc or .hhk
    uint64_t nMaxTopicBytes = 16ull << 20;        // read of one topic for the search
    uint64_t nMaxPostings = 8000000;              // word-topic pairs of the search index
    // Time for reading the topics into the search index, past which it is partial. The reader
    // writes the panes after it has answered (topic first), so this only bounds a huge file's
    // work; a reader that writes them before its answer (reader.h) gives it far less.
    uint64_t nIndexMilliseconds = 30000;
};

// Writes $kavro/viewer.htm (and placeholders of the three panes that reload themselves until
// WritePanes replaces them) into the copy `folder` (absolute, no final "/"). Called once the
// topic is in the copy, so the viewer URL works at once. False when a file cannot be written.
bool WriteFramePage(const std::string& folder, const Sources& sources);

// Writes the contents, index and search pages and search-index.js from the files of the whole
// copy. The contents list the .hhc's entries (no .hhc: every topic by its title); the index
// the .hhk's (none: a page that says so); the search index every .htm/.html file of the copy
// (within the limits; past one, the search page says its index is partial).
// False when a file cannot be written.
bool WritePanes(const std::string& folder, const Sources& sources, const Limits& limits = {});

// The viewer's folder and frame page, relative to the copy.
inline constexpr std::string_view kFolder = "$kavro";
inline constexpr std::string_view kFramePage = "$kavro/viewer.htm";

// True when WritePanes has written the copy's panes (not only WriteFramePage's placeholders),
// so a reader that finds a copy made earlier knows whether it still has them to write.
bool PanesWritten(const std::string& folder);

// The URL of the viewer of the copy `folder` showing the topic `entry` ("/sub/a.htm", the
// archive's spelling) at `fragment` ("" for none):
//   ViewerUrl("/c/k", "/sub/a b.htm", "pins")
//     -> "file:///c/k/%24kavro/viewer.htm#sub%2Fa%20b.htm%23pins"
inline std::string ViewerUrl(const std::string& folder, std::string_view entry,
                             std::string_view fragment) {
    std::string topic(entry.substr(std::min(entry.find_first_not_of('/'), entry.size())));
    if (!fragment.empty()) topic += "#" + std::string(fragment);
    return FileUrl(folder + "/" + std::string(kFramePage), topic);
}

}  // namespace kavro::reader::viewer
