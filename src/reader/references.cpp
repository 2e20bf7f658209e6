// The files a topic references (see references.h).
#include "references.h"

#include <cstdint>
#include <set>

#include "html_text.h"

namespace kavro::reader {

namespace {

// The position of `word` (lower case) in `text` from `from` on, in any case; npos for none.
size_t FindNoCase(std::string_view text, std::string_view word, size_t from) {
    if (word.empty() || text.size() < word.size()) return std::string_view::npos;
    for (size_t at = from; at + word.size() <= text.size(); ++at) {
        if (AsciiLower(text[at]) != word[0]) continue;
        size_t i = 1;
        while (i < word.size() && AsciiLower(text[at + i]) == word[i]) ++i;
        if (i == word.size()) return at;
    }
    return std::string_view::npos;
}

class CCollector {
public:
    explicit CCollector(std::string_view entry) : m_entry(entry) {}
    void Add(std::string_view reference) {
        // Once the list is full, later references are dropped before they are resolved.
        if (m_found.size() >= kMaxReferences) return;
        std::string name = ResolveReference(m_entry, reference);
        // insert tells whether the name is new: "i.png" and "./i.png" resolve alike, so the second
        // is dropped and the first keeps its place.
        if (name.empty() || !m_seen.insert(name).second) return;
        m_found.push_back(std::move(name));
    }
    // Moves the list out, so it is the last call made on a collector.
    std::vector<std::string> Take() { return std::move(m_found); }

private:
    std::string_view m_entry;
    std::set<std::string> m_seen;
    std::vector<std::string> m_found;
};

// The quoted or bare value that starts at `at` (after blanks), ending before any of `stops`
// (or a blank) for a bare one; `at` is left after it.
std::string_view ValueAt(std::string_view text, size_t& at, std::string_view stops) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size()) return {};
    if (text[at] == '"' || text[at] == '\'') {
        const char quote = text[at];
        const size_t end = text.find(quote, at + 1);
        if (end == std::string_view::npos) {
            at = text.size();  // unfinished at the end of the text: dropped
            return {};
        }
        const std::string_view value = text.substr(at + 1, end - at - 1);
        at = end + 1;
        return value;
    }
    const size_t start = at;
    while (at < text.size() && !IsBlank(text[at]) && stops.find(text[at]) == std::string_view::npos)
        ++at;
    return text.substr(start, at - start);
}

// `url` and `import` hold the next place of each pattern, and `at` the end of what was read. The
// nearer one is handled first, so names come out in the order of the text.
void ScanStyle(std::string_view css, CCollector& found) {
    // The next of each, found again only once passed: one pass over the text.
    size_t url = FindNoCase(css, "url(", 0);
    size_t import = FindNoCase(css, "@import", 0);
    size_t at = 0;
    while (url != std::string_view::npos || import != std::string_view::npos) {
        if (import != std::string_view::npos && (url == std::string_view::npos || import < url)) {
            // In "@import url(a.css)" the import is at 0 and the url( at 8. Past the 7 letters and
            // the blank, `at` is 8 and no quote stands there; the url( is not below `at`, so it is
            // kept for the next round.
            at = import + 7;
            while (at < css.size() && IsBlank(css[at])) ++at;
            // "@import url(...)" is taken by the url( that follows.
            if (at < css.size() && (css[at] == '"' || css[at] == '\''))
                found.Add(ValueAt(css, at, ";"));
        } else {
            at = url + 4;
            found.Add(ValueAt(css, at, ")"));
        }
        // Only a position already passed is searched again. This also steps over a "url(" that was
        // part of the quoted name just read.
        if (url != std::string_view::npos && url < at) url = FindNoCase(css, "url(", at);
        if (import != std::string_view::npos && import < at) import = FindNoCase(css, "@import", at);
    }
}

}  // namespace

std::string ResolveReference(std::string_view entry, std::string_view reference) {
    while (!reference.empty() && IsBlank(reference.front())) reference.remove_prefix(1);
    while (!reference.empty() && IsBlank(reference.back())) reference.remove_suffix(1);
    // The cut comes before the percent decoding, so "a%23b.htm" keeps its "#" as part of the file
    // name.
    reference = reference.substr(0, reference.find_first_of("?#"));
    if (reference.empty()) return "";
    // A scheme: letters, digits, "+", "-" and "." before a ":" that comes before any "/".
    const size_t colon = reference.find(':');
    // Without a "/" find gives npos, the largest value, so "javascript:x" counts as a scheme; in
    // "a/b:c" the colon comes after the slash and the text goes on as a path.
    if (colon != std::string_view::npos && colon < reference.find('/') && IsAsciiLetter(reference[0]))
        return "";
    std::string raw(reference);
    for (char& c : raw)
        if (c == '\\') c = '/';
    const std::string path = PercentDecoded(raw);
    // Tested on the decoded path, so "%2F%2Fhost" and "%00" are caught like their plain forms. A
    // path ending in "/" names a folder, not a file.
    if (path.rfind("//", 0) == 0 || path.find('\0') != std::string::npos || path.back() == '/')
        return "";
    // Relative to the referencing file's folder, unless it starts at the archive's root.
    const std::string_view folder = entry.substr(0, entry.rfind('/') + 1);
    // For "/sub/a.htm" and "../s.css" the joined "/sub/../s.css" becomes "s.css". An entry without
    // "/" has an empty folder, since npos + 1 wraps to 0.
    const std::string name =
        Normalized(path.front() == '/' ? path : std::string(folder) + path);
    return name.empty() ? "" : "/" + name;
}

std::vector<std::string> PageReferences(std::string_view entry, std::string_view html) {
    CCollector found(entry);
    size_t at = 0;
    while (at < html.size()) {
        const size_t open = html.find('<', at);
        if (open == std::string_view::npos) break;
        if (html.compare(open, 4, "<!--") == 0) {
            const size_t end = html.find("-->", open + 4);
            // An unfinished comment hides the rest of the page; what was found before it is still
            // returned.
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        at = open + 1;
        std::string tag;
        while (at < html.size() && (IsAsciiLetter(html[at]) || IsAsciiDigit(html[at])) && tag.size() < 16)
            tag += AsciiLower(html[at++]);
        if (tag.empty()) continue;
        // The attributes, up to the tag's ">".
        while (at < html.size() && html[at] != '>') {
            if (IsBlank(html[at]) || html[at] == '/') {
                ++at;
                continue;
            }
            std::string name;
            while (at < html.size() && !IsBlank(html[at]) && html[at] != '=' && html[at] != '>' &&
                   html[at] != '/') {
                // The stored name is cut at 16 characters but the cursor passes all of it. The
                // names compared below are shorter, so a cut name cannot equal one of them.
                if (name.size() < 16) name += AsciiLower(html[at]);
                ++at;
            }
            size_t look = at;
            while (look < html.size() && IsBlank(html[look])) ++look;
            if (look >= html.size() || html[look] != '=') continue;
            at = look + 1;
            // A bare value stops before ">", so the loop still sees the tag's end; within quotes
            // ">" belongs to the value.
            const std::string value = DecodeEntities(ValueAt(html, at, ">"));
            if (name == "src" || name == "background" || (name == "href" && tag == "link"))
                found.Add(value);
            else if (name == "style")
                ScanStyle(value, found);
        }
        if (at < html.size()) ++at;
        if (tag == "style") {
            // The block's text is skipped as markup and read as CSS. Without an end tag, the rest
            // of the page is taken as style.
            const size_t end = FindNoCase(html, "</style", at);
            const size_t stop = end == std::string_view::npos ? html.size() : end;
            ScanStyle(html.substr(at, stop - at), found);
            at = stop;
        }
    }
    return found.Take();
}

std::vector<std::string> StyleReferences(std::string_view entry, std::string_view css) {
    CCollector found(entry);
    ScanStyle(css, found);
    return found.Take();
}

}  // namespace kavro::reader
