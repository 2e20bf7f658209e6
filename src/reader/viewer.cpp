// The viewer pages of an unpacked compiled help file (see viewer.h).
#include "viewer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/case_fold.h"
#include "base/utf8.h"
#include "html_text.h"

namespace kavro::reader::viewer {

namespace fs = std::filesystem;

namespace {

// ---- HTML, as far as the sitemaps and the search need it -----------------------------------

struct Attribute {
    // Both views point into the scanned text and hold only as long as it does.
    std::string_view name;
    std::string_view value;  // as written, without its quotes
};

// Cuts a text into text runs and tags in one pass: every step moves forward, and no search
// starts again from a point already passed.
class CHtmlScanner {
public:
    // After kText, Run holds the text; after kTag, Name, Closing and Attributes describe the tag.
    // Comments and declarations are passed over and never reported.
    enum class Kind { kText, kTag, kEnd };

    // The text is not copied: the caller keeps it alive and unchanged while the scanner, or a view
    // taken from it, is in use.
    explicit CHtmlScanner(std::string_view text) : m_text(text) {}

    Kind Next() {
        while (m_at < m_text.size()) {
            // A "<" that begins no markup stays in the run around it: "a < b" followed by a tag
            // comes out as the one run "a < b".
            if (m_text[m_at] != '<' || !StartsMarkup(m_at)) {
                const size_t end = NextMarkup(m_at + 1);
                m_run = m_text.substr(m_at, end - m_at);
                m_at = end;
                return Kind::kText;
            }
            // Tested before the general "<!" case, which ends at the first ">" and would cut a
            // comment such as "<!-- a > b -->" in the middle.
            if (m_text.compare(m_at, 4, "<!--") == 0) {
                const size_t end = m_text.find("-->", m_at + 4);
                m_at = end == std::string_view::npos ? m_text.size() : end + 3;
                continue;
            }
            if (m_text[m_at + 1] == '!' || m_text[m_at + 1] == '?') {
                const size_t end = m_text.find('>', m_at + 2);
                m_at = end == std::string_view::npos ? m_text.size() : end + 1;
                continue;
            }
            // On an unfinished tag ReadTag has put m_at at the end, so the loop stops and kEnd is
            // returned; the broken tag is not reported.
            if (ReadTag()) return Kind::kTag;
        }
        return Kind::kEnd;
    }

    std::string_view Run() const { return m_run; }
    // A reference to the scanner's own string: the next tag read overwrites it, while RawText
    // leaves it as it is.
    const std::string& Name() const { return m_strName; }  // in small letters
    bool Closing() const { return m_bClosing; }
    const std::vector<Attribute>& Attributes() const { return m_attributes; }

    // The value of the attribute `name` (any case), if the tag has it.
    std::optional<std::string_view> Attr(std::string_view name) const {
        // When a tag repeats an attribute, the first one wins. An attribute without a value gives
        // an empty view, which differs from the nullopt of an absent one.
        for (const Attribute& attribute : m_attributes)
            if (EqualNoCase(attribute.name, name)) return attribute.value;
        return std::nullopt;
    }

    // Skips the text of an element that holds no tags (<script>, <style>, <title>) up to its
    // end tag, which Next gives next, and returns it; everything, when it has no end tag.
    std::string_view RawText(std::string_view name) {
        // Meant to be called right after Next has returned the element's start tag, when m_at
        // stands just behind its ">".
        const size_t start = m_at;
        size_t at = m_at;
        while (true) {
            const size_t end = m_text.find("</", at);
            if (end == std::string_view::npos) {
                m_at = m_text.size();
                return m_text.substr(start);
            }
            // substr shortens itself near the end of the text, and a rest that is too short does
            // not equal the name, so no bounds test is needed.
            const std::string_view rest = m_text.substr(end + 2, name.size());
            if (EqualNoCase(rest, name)) {
                // m_at is left on the "</", not behind it, so the caller still gets the end tag as
                // a kTag of its own.
                m_at = end;
                return m_text.substr(start, end - start);
            }
            at = end + 2;
        }
    }

private:
    // True when the "<" at `at` begins a tag, a comment or a declaration.
    bool StartsMarkup(size_t at) const {
        // A "<" needs a following character to be markup, so one at the very end is text, and so
        // is the one in "a <3". Callers may then read the character after a "<" that passed this
        // test.
        if (at + 1 >= m_text.size()) return false;
        const char c = m_text[at + 1];
        if (IsAsciiLetter(c) || c == '!' || c == '?') return true;
        return c == '/' && at + 2 < m_text.size() && IsAsciiLetter(m_text[at + 2]);
    }

    // Gives the end of a text run: the next "<" that begins markup, or the size of the text. Each
    // "<" that fails the test is stepped over, so the search goes forward only.
    size_t NextMarkup(size_t from) const {
        size_t at = from;
        while (true) {
            at = m_text.find('<', at);
            if (at == std::string_view::npos) return m_text.size();
            if (StartsMarkup(at)) return at;
            ++at;
        }
    }

    // Reads the tag at m_at; false (and the scanner at the end) when it is not finished.
    bool ReadTag() {
        // StartsMarkup has accepted this "<", so the character behind it exists. m_at itself moves
        // only when the tag is finished or given up.
        size_t at = m_at + 1;
        m_bClosing = m_text[at] == '/';
        if (m_bClosing) ++at;
        const size_t nameStart = at;
        while (at < m_text.size() && !IsBlank(m_text[at]) && m_text[at] != '>' && m_text[at] != '/')
            ++at;
        m_strName = AsciiLowered(m_text.substr(nameStart, at - nameStart));
        // The list is reused from tag to tag, so it must be emptied before the new attributes are
        // added.
        m_attributes.clear();
        while (at < m_text.size()) {
            const char c = m_text[at];
            if (IsBlank(c) || c == '/') {
                ++at;
                continue;
            }
            if (c == '>') {
                m_at = at + 1;
                return true;
            }
            const size_t start = at;
            // A "=" in first place counts as part of the name. Without that, the loop would read
            // nothing there and the outer loop would stand still: in "<a =x>" the attribute is
            // named "=x".
            while (at < m_text.size() && !IsBlank(m_text[at]) && m_text[at] != '>' &&
                   m_text[at] != '/' && (m_text[at] != '=' || at == start))
                ++at;
            Attribute attribute{m_text.substr(start, at - start), {}};
            // A second cursor looks past the blanks for a "=". If there is none, `at` stays behind
            // the name and the next word is read as a new attribute.
            size_t look = at;
            while (look < m_text.size() && IsBlank(m_text[look])) ++look;
            if (look < m_text.size() && m_text[look] == '=') {
                at = look + 1;
                while (at < m_text.size() && IsBlank(m_text[at])) ++at;
                if (at < m_text.size() && (m_text[at] == '"' || m_text[at] == '\'')) {
                    // The value ends at the same kind of quote that opened it, so a ">" or the
                    // other quote may stand inside.
                    const size_t close = m_text.find(m_text[at], at + 1);
                    // The break leaves for the unfinished case below: a quote that is never closed
                    // takes the rest of the text with it.
                    if (close == std::string_view::npos) break;
                    attribute.value = m_text.substr(at + 1, close - at - 1);
                    at = close + 1;
                } else {
                    // A bare value ends at a blank or ">" but not at "/", so href=sub/a.htm is
                    // read whole.
                    const size_t valueStart = at;
                    while (at < m_text.size() && !IsBlank(m_text[at]) && m_text[at] != '>') ++at;
                    attribute.value = m_text.substr(valueStart, at - valueStart);
                }
            }
            m_attributes.push_back(attribute);
        }
        m_at = m_text.size();
        return false;
    }

    std::string_view m_text;
    // Where Next goes on. It never moves back and never exceeds the size of the text.
    size_t m_at = 0;
    std::string_view m_run;
    std::string m_strName;
    bool m_bClosing = false;
    std::vector<Attribute> m_attributes;
};

// Elements inside a line of text: a word may run across them ("<b>W</b>ord").
bool IsInline(std::string_view name) {
    // Looked up as written, so the name must be in small letters, as the scanner's Name gives it.
    static const std::set<std::string_view> kInline = {
        "a",   "abbr", "b",    "big", "cite",  "code", "dfn", "em",  "font", "i",
        "kbd", "mark", "q",    "s",   "samp",  "small", "span", "strike", "strong", "sub",
        "sup", "tt",   "u",    "var", "nobr", "wbr"};
    return kInline.count(name) != 0;
}

// ---- Words -----------------------------------------------------------------------------------

// The characters beyond ASCII that end a word: C1 controls, Latin-1 punctuation and symbols
// (not the letters ª, µ, º), ×, ÷, general and supplemental punctuation, CJK punctuation, the
// byte order mark, full-width punctuation and U+FFFD. The search page gets the same table.
struct Range {
    // Both ends belong to the range.
    char32_t first, last;
};
constexpr Range kNonWordRanges[] = {
    {0x80, 0xA9},     {0xAB, 0xB4},     {0xB6, 0xB9},     {0xBB, 0xBF},     {0xD7, 0xD7},
    {0xF7, 0xF7},     {0x2000, 0x206F}, {0x2E00, 0x2E7F}, {0x3000, 0x303F}, {0xFE30, 0xFE4F},
    {0xFEFF, 0xFEFF}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65},
    {0xFFFD, 0xFFFD}};

// In ASCII only letters and digits make words, so "_" and "-" split them. isWord in kSearchScript
// repeats this rule by hand; if the two differ, a typed word is cut otherwise than the index and
// finds nothing.
bool IsWordCharacter(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    for (const Range& range : kNonWordRanges)
        if (c >= range.first && c <= range.last) return false;
    return true;
}

// Calls `word` for each word of `text` (UTF-8), folded.
template <class Sink>
void ForEachWord(std::string_view text, Sink&& word) {
    // `current` gathers the bytes of the word, while `length` counts its characters, so the bound
    // on a word's length does not depend on how many bytes its letters take.
    std::string current;
    size_t length = 0;
    const auto flush = [&] {
        // A word that is too long is left out whole, not shortened. split in kSearchScript does
        // the same with what is typed.
        if (length > 0 && length <= kMaxWordLength) word(platform::FoldedName(current));
        current.clear();
        length = 0;
    };
    for (size_t i = 0; i < text.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8(text, i);
        if (IsWordCharacter(c.code)) {
            current.append(text.substr(i, c.length));
            ++length;
        } else {
            flush();
        }
        i += c.length;
    }
    // The last word has no separator behind it when the text ends with a letter, so it is handed
    // over here.
    flush();
}

// ---- Files -----------------------------------------------------------------------------------

std::optional<std::string> ReadFileBounded(const fs::path& path, uint64_t limit) {
    // A file longer than `limit` is cut there, not refused, so callers must cope with a text that
    // stops anywhere. Nullopt means it could not be opened or read; an empty file gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buffer[65536];
    while (data.size() < limit) {
        // Never asks beyond the limit: with a limit of 100000 the reads are 65536 and then 34464
        // bytes.
        const auto want = static_cast<std::streamsize>(std::min<uint64_t>(sizeof buffer, limit - data.size()));
        in.read(buffer, want);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    // Reaching the end sets the stream's eof and fail bits, which is normal here; only the bad bit
    // stands for a read error.
    if (in.bad()) return std::nullopt;
    return data;
}

std::string TemporarySuffix() {
    // Goes up with each call, also across threads, and is mixed with random bits and the thread's
    // hash to keep temporary names apart.
    static std::atomic<uint64_t> counter{0};
    std::random_device device;
    const uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ device() ^
                           std::hash<std::thread::id>()(std::this_thread::get_id()) ^ ++counter;
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    uint64_t rest = value;
    // Fills the 16 hexadecimal digits from the right, four bits at a time; small values keep their
    // leading zeros.
    for (int i = 15; i >= 0; --i, rest >>= 4) text[static_cast<size_t>(i)] = kDigits[rest & 15];
    return text;
}

// Writes `name` in `folder` whole: a temporary file beside it, renamed into place.
bool WriteWhole(const fs::path& folder, const std::string& name, const std::string& content) {
    // The temporary is in the same folder as the target, hence on the same file system, so the
    // rename can replace an older file in one step. A reader of `name` sees the old content or the
    // new, not a part.
    const fs::path temporary = folder / ("." + name + ".tmp-" + TemporarySuffix());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closed before the test, because buffered bytes may be written only now and a full disk
        // or a file size limit would show here.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, error);
    // This call sets `error` anew, so its outcome alone decides below; on failure the temporary is
    // removed and an older file of that name stays.
    fs::rename(temporary, folder / name, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

std::optional<fs::path> ViewerFolder(const std::string& folder) {
    const fs::path path = fs::path(folder) / std::string(kFolder);
    std::error_code error;
    // create_directory returns true only when it made the folder, so the mode of one that was
    // there already is left alone.
    if (fs::create_directory(path, error))
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
    // symlink_status does not follow a link, so a link in the folder's place is not taken for a
    // directory and the caller gets nullopt. The same holds for a plain file of that name.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_directory(status)) return std::nullopt;
    return path;
}

// The files of the copy (outside the viewer's own folder), as "/"-separated paths relative to
// it, sorted; at most `limit` of them.
std::vector<std::string> CopyFiles(const std::string& folder, uint64_t limit) {
    std::vector<std::string> files;
    std::error_code error;
    const fs::path top(folder);
    // An error during the walk ends it, and what was gathered so far is still returned.
    fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        // Only at the top: a folder of this name deeper down came from the archive and is listed.
        // disable_recursion_pending keeps the walk out of the viewer's own pages and their
        // temporaries.
        if (it.depth() == 0 && it->path().filename() == std::string(kFolder)) {
            it.disable_recursion_pending();
            continue;
        }
        // The status is that of the entry itself, so symbolic links are not regular files here and
        // are left out.
        if (!fs::is_regular_file(status)) continue;
        files.push_back(it->path().lexically_relative(top).generic_string());
        if (files.size() >= limit) break;
    }
    // The walk's order is unspecified. Sorting fixes which of two names that fold alike wins in
    // CCopyFiles and which root file SitemapFile takes first. When the limit was reached, though,
    // the files kept are those the walk met first.
    std::sort(files.begin(), files.end());
    return files;
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    // The size test comes first, since the subtraction would wrap round for a text shorter than
    // the tail.
    return text.size() >= tail.size() && EqualNoCase(text.substr(text.size() - tail.size()), tail);
}

bool IsPage(std::string_view path) {
    return EndsWithNoCase(path, ".htm") || EndsWithNoCase(path, ".html");
}

// ---- Links -----------------------------------------------------------------------------------

// The files of the copy by their folded names, as HTML Help matches names without regard to
// case (the first of two that fold alike wins).
class CCopyFiles {
public:
    explicit CCopyFiles(std::vector<std::string> files) : m_files(std::move(files)) {
        // emplace leaves an existing key alone, which makes the first name win. With the sorted
        // list, "A.htm" comes before "a.htm" and is the one found for both.
        for (const std::string& file : m_files) m_byFolded.emplace(platform::FoldedName(file), file);
    }
    const std::vector<std::string>& All() const { return m_files; }
    std::optional<std::string> Find(std::string_view path) const {
        // The path must have the form CopyFiles gives, relative and with "/"; the answer is the
        // name as it is spelled in the copy, which links must use where the file system minds
        // case.
        const auto found = m_byFolded.find(platform::FoldedName(path));
        if (found == m_byFolded.end()) return std::nullopt;
        return found->second;
    }

private:
    std::vector<std::string> m_files;
    std::unordered_map<std::string, std::string> m_byFolded;
};

// The scheme of an address ("http" of "http://x"), or "" when the text has none.
std::string_view Scheme(std::string_view text) {
    // "C:/x" has the scheme "C", while "a/b:c" has none, because the "/" ends the search before
    // the colon. The result is a view into `text`.
    if (text.empty() || !IsAsciiLetter(text[0])) return {};
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return text.substr(0, i);
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// The file of the copy that a sitemap's Local (or the archive's own text) names, found as HTML
// Help finds it: "\" taken as "/", a "ms-its:file.chm::" or similar prefix dropped, without
// regard to case; the fragment in `fragment`.
std::optional<std::string> CopyFileOf(std::string_view local, const CCopyFiles& files,
                                      std::string* fragment) {
    std::string text(local);
    for (char& c : text)
        if (c == '\\') c = '/';
    // Looked for before the scheme: a storage prefix begins like a scheme itself, so
    // "ms-its:file.chm::/sub/a.htm" would otherwise be turned away. What is kept of it is
    // "/sub/a.htm".
    const size_t storage = text.find("::");
    if (storage != std::string::npos) text.erase(0, storage + 2);
    else if (!Scheme(text).empty()) return std::nullopt;
    // The fragment is split off before the query: "a.htm?q#x" gives the fragment "x" and then
    // loses "?q". `*fragment` is not touched when there is no "#", so callers pass an empty
    // string.
    const size_t hash = text.find('#');
    if (hash != std::string::npos) {
        if (fragment != nullptr) *fragment = text.substr(hash + 1);
        text.resize(hash);
    }
    const size_t query = text.find('?');
    if (query != std::string::npos) text.resize(query);
    const std::string path = Normalized(text);
    // Nothing is left of a Local that was a fragment alone.
    if (path.empty()) return std::nullopt;
    // The name as written goes first, so a file whose name really contains "%20" is found; only
    // then is the percent decoding tried.
    if (auto found = files.Find(path)) return found;
    if (path.find('%') != std::string::npos) {
        const std::string decoded = Normalized(PercentDecoded(path));
        if (!decoded.empty()) return files.Find(decoded);
    }
    return std::nullopt;
}

// The address of a copy's file as the pages in $kavro/ link it.
std::string PageHref(std::string_view file, std::string_view fragment) {
    // The "../" leads from the viewer's folder up to the copy. The result is not escaped for HTML;
    // the pages pass it through HtmlEscaped and the search index through JsString.
    std::string href = "../" + PercentEncoded(file, true);
    if (!fragment.empty()) href += "#" + PercentEncoded(fragment, false);
    return href;
}

// A sitemap Local as a link of the panes: a file of the copy, or a web address (http, https);
// nothing for anything else ("javascript:", a file the copy lacks).
std::optional<std::string> LinkOf(std::string_view local, const CCopyFiles& files) {
    std::string value = Collapsed(local);
    const std::string scheme = AsciiLowered(Scheme(value));
    // The scheme is compared in small letters, so "HTTP:" passes too. An address with "::" names a
    // file inside a storage and goes to the lookup in the copy instead.
    if ((scheme == "http" || scheme == "https") && value.find("::") == std::string::npos) {
        // Blanks and controls make no address; a quote cannot leave the attribute (escaped).
        for (const char c : value)
            if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
        // Returned without HTML escaping; the caller must escape it before it goes into an
        // attribute.
        return value;
    }
    std::string fragment;
    // CopyFileOf turns away other schemes and files the copy lacks, so the href built below names
    // a file that was in the list.
    const auto file = CopyFileOf(value, files, &fragment);
    if (!file) return std::nullopt;
    return PageHref(*file, fragment);
}

// ---- The pages -------------------------------------------------------------------------------

constexpr std::string_view kStyle = R"(<style>
body{font:14px/1.45 system-ui,sans-serif;margin:0;padding:0 .6em .6em;color:#1d1d1d;background:#f6f6f3}
nav.tabs{position:sticky;top:0;display:flex;gap:.3em;padding:.5em 0;margin-bottom:.4em;background:#f6f6f3;border-bottom:1px solid #ccc}
nav.tabs a{padding:.2em .7em;border:1px solid #bbb;border-radius:3px;background:#fff;color:#1d1d1d;text-decoration:none}
nav.tabs a.current{background:#dfe7f3;border-color:#89a3c7;font-weight:600}
ul{list-style:none;margin:0;padding-left:1.1em}
ul.top{padding-left:0}
li{margin:.12em 0}
summary{cursor:pointer}
a{color:#0b4ea2}
a:hover{text-decoration:underline}
.nolink{color:#555}
.see{color:#555;font-style:italic}
ul.hits li::before{content:"\2192\00a0";color:#777}
input[type=search]{width:100%;box-sizing:border-box;padding:.3em;margin:.2em 0 .5em}
form{display:flex;gap:.3em}
p.note{color:#555}
</style>
)";

// Only the title is escaped; `head` goes in as markup. The base element sends links to the frame
// named "main" in viewer.htm, so a link meant for the pane itself needs its own target.
std::string PageStart(std::string_view title, std::string_view head = {}) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<title>" + HtmlEscaped(title) + "</title>\n";
    page += "<base target=\"main\">\n";
    page.append(head);
    page.append(kStyle);
    page += "</head>\n<body>\n";
    return page;
}

enum class Pane { kContents, kIndex, kSearch };

// The file names must be those WriteFramePage and WritePanes write. The "_self" target overrides
// the page's base, so a tab changes the pane and not the topic.
std::string Tabs(Pane current) {
    const struct {
        Pane pane;
        const char* file;
        const char* label;
    } tabs[] = {{Pane::kContents, "contents.htm", "Contents"},
                {Pane::kIndex, "keywords.htm", "Index"},
                {Pane::kSearch, "search.htm", "Search"}};
    std::string nav = "<nav class=\"tabs\">";
    for (const auto& tab : tabs) {
        nav += "<a href=\"" + std::string(tab.file) + "\" target=\"_self\"";
        if (tab.pane == current) nav += " class=\"current\" aria-current=\"page\"";
        nav += ">" + std::string(tab.label) + "</a>";
    }
    return nav + "</nav>\n";
}

std::string Placeholder(Pane pane, std::string_view title) {
    // Reloads itself every second until the finished pane has been renamed over it. PanesWritten
    // knows a placeholder by this very attribute within the first 1024 bytes, so change both
    // together.
    std::string page = PageStart(title, "<meta http-equiv=\"refresh\" content=\"1\">\n");
    page += Tabs(pane);
    page += "<p class=\"note\">This pane is being prepared&hellip;</p>\n</body>\n</html>\n";
    return page;
}

// Items at depths that a tree can show: none deeper than one below the item before it.
std::vector<size_t> TreeDepths(const std::vector<SitemapItem>& items) {
    std::vector<size_t> depths;
    depths.reserve(items.size());
    for (const SitemapItem& item : items) {
        // The first item can only be at 0. Depths 2, 0, 3 become 0, 0, 1. ContentsPage builds on
        // this: a deeper item is exactly one level deeper, so one opened list is enough.
        const size_t most = depths.empty() ? 0 : depths.back() + 1;
        depths.push_back(std::min({item.nDepth, most, kMaxDepth}));
    }
    return depths;
}

struct Topic {
    std::string strFile;   // relative to the copy
    std::string strTitle;  // its <title>, else its file name
};

// Turns the flat list into nested ones by looking one item ahead: an item followed by a deeper one
// opens a list, and the last item of a list closes as many as the next one's depth requires.
std::string ContentsPage(const std::vector<SitemapItem>& items, const CCopyFiles& files,
                         const std::vector<Topic>& topics, std::string_view title) {
    std::string page = PageStart("Contents: " + std::string(title));
    page += Tabs(Pane::kContents);
    if (items.empty()) {
        // No table of contents: the topics by their titles, as a list of its own.
        page += "<p class=\"note\">This help file has no table of contents. Its topics:</p>\n";
        page += "<ul class=\"top\" id=\"contents\">\n";
        for (const Topic& topic : topics)
            page += "<li><a href=\"" + HtmlEscaped(PageHref(topic.strFile, "")) + "\">" +
                    HtmlEscaped(topic.strTitle) + "</a></li>\n";
        return page + "</ul>\n</body>\n</html>\n";
    }
    page += "<ul class=\"top\" id=\"contents\">\n";
    const std::vector<size_t> depths = TreeDepths(items);
    for (size_t i = 0; i < items.size(); ++i) {
        const SitemapItem& item = items[i];
        const size_t depth = depths[i];
        // After the last item the depth counts as 0, so all lists still open are closed there.
        const size_t next = i + 1 < items.size() ? depths[i + 1] : 0;
        std::string name = item.strName;
        // An entry without a name shows its first link's title, and failing that the Local as
        // written.
        if (name.empty() && !item.links.empty()) name = item.links.front().strTitle;
        if (name.empty() && !item.links.empty()) name = item.links.front().strLocal;
        std::optional<std::string> href;
        // The first link that leads anywhere is taken; the others are not shown in the contents.
        // With none, the name stands as plain text.
        for (size_t k = 0; !href && k < item.links.size(); ++k) href = LinkOf(item.links[k].strLocal, files);
        const std::string label = href ? "<a href=\"" + HtmlEscaped(*href) + "\">" + HtmlEscaped(name) + "</a>"
                                       : "<span class=\"nolink\">" + HtmlEscaped(name) + "</span>";
        // The list item stays open here, and a later item closes it. Only top-level branches start
        // unfolded.
        if (next > depth) {
            page += "<li><details" + std::string(depth == 0 ? " open" : "") + "><summary>" + label +
                    "</summary><ul>\n";
            continue;
        }
        page += "<li>" + label + "</li>\n";
        // Depths 0, 1, 2, 0: the first two open a list each, the third writes its line and closes
        // two, and the fourth starts at the top again.
        for (size_t level = depth; level > next; --level) page += "</ul></details></li>\n";
    }
    return page + "</ul>\n</body>\n</html>\n";
}

// Works on the flat list IndexPage writes, with data-depth and data-key. `above` holds the last
// entry at each depth and `upper` whether it shows by itself or through its parent. With "files"
// at 0 and "open" at 1, typing "open" matches the second, and the loop over `k` then shows the
// first. It needs depths without gaps, as TreeDepths gives them.
constexpr std::string_view kIndexScript = R"(<script>
(function () {
  var box = document.getElementById("filter");
  var none = document.getElementById("none");
  var items = Array.prototype.slice.call(document.querySelectorAll("#keywords > li"));
  var depth = items.map(function (li) { return Number(li.getAttribute("data-depth")); });
  var key = items.map(function (li) { return li.getAttribute("data-key").toLowerCase(); });
  // An entry shows when its keyword holds the text typed, when the keyword it belongs to does
  // (its sub-entries), or when one of its sub-entries does.
  function apply() {
    var q = box.value.trim().toLowerCase();
    var n = items.length, show = new Array(n), above = [], upper = [], shown = 0, i, k;
    for (i = 0; i < n; i++) {
      var d = depth[i], match = q === "" || key[i].indexOf(q) >= 0;
      var inherited = d > 0 && upper[d - 1] === true;
      show[i] = match || inherited;
      upper[d] = match || inherited;
      above[d] = i;
      if (match) for (k = d - 1; k >= 0; k--) show[above[k]] = true;
    }
    for (i = 0; i < n; i++) {
      items[i].hidden = !show[i];
      if (show[i]) shown++;
    }
    none.hidden = shown > 0;
  }
  box.addEventListener("input", apply);
  apply();
})();
</script>
)";

// Entries are written as one flat list, not nested, so that the script can hide each on its own;
// the depth shows only as a margin and in data-depth.
std::string IndexPage(const std::vector<SitemapItem>& items, const CCopyFiles& files,
                      const std::unordered_map<std::string, std::string>& titles,
                      std::string_view title) {
    std::string page = PageStart("Index: " + std::string(title));
    page += Tabs(Pane::kIndex);
    page += "<form onsubmit=\"return false\"><input type=\"search\" id=\"filter\" "
            "placeholder=\"Type a keyword\" aria-label=\"Keyword\" autocomplete=\"off\" "
            "autofocus></form>\n";
    if (items.empty()) {
        page += "<p class=\"note\" id=\"empty\">This help file has no index.</p>\n";
    }
    page += "<ul class=\"top\" id=\"keywords\">\n";
    const std::vector<size_t> depths = TreeDepths(items);
    for (size_t i = 0; i < items.size(); ++i) {
        const SitemapItem& item = items[i];
        std::vector<std::pair<std::string, std::string>> hits;  // href, title
        for (const SitemapLink& link : item.links) {
            const auto href = LinkOf(link.strLocal, files);
            // A link that leads nowhere is dropped, but its entry stays: it may carry a "see" text
            // or have entries below it.
            if (!href) continue;
            std::string text = link.strTitle;
            // The text of a hit is the link's own title, else the title of the page it leads to,
            // else the Local. A web address has no file in the copy and so ends with its Local.
            if (text.empty()) {
                std::string fragment;
                if (const auto file = CopyFileOf(link.strLocal, files, &fragment)) {
                    // `titles` is keyed by the path as spelled in the copy, which is just what
                    // CopyFileOf returns.
                    const auto found = titles.find(*file);
                    if (found != titles.end()) text = found->second;
                }
            }
            if (text.empty()) text = link.strLocal;
            hits.emplace_back(*href, text);
        }
        // The margin is 1.2em per level, worked out in whole numbers: depth 3 gives 36, written as
        // "3.6em".
        page += "<li data-depth=\"" + std::to_string(depths[i]) + "\" data-key=\"" +
                HtmlEscaped(item.strName) + "\" style=\"margin-left:" +
                std::to_string(depths[i] * 12 / 10) + "." + std::to_string(depths[i] * 12 % 10) +
                "em\">";
        // With one hit the keyword is itself the link; with several it is plain text and the hits
        // follow in a list of their own.
        if (hits.size() == 1) {
            page += "<a href=\"" + HtmlEscaped(hits[0].first) + "\">" + HtmlEscaped(item.strName) + "</a>";
        } else {
            page += "<span class=\"key\">" + HtmlEscaped(item.strName) + "</span>";
        }
        if (!item.strSeeAlso.empty())
            page += " <span class=\"see\">see " + HtmlEscaped(item.strSeeAlso) + "</span>";
        if (hits.size() > 1) {
            page += "<ul class=\"hits\">";
            for (const auto& [href, text] : hits)
                page += "<li><a href=\"" + HtmlEscaped(href) + "\">" + HtmlEscaped(text) + "</a></li>";
            page += "</ul>";
        }
        page += "</li>\n";
    }
    page += "</ul>\n<p class=\"note\" id=\"none\" hidden>No keyword holds that text.</p>\n";
    // Placed after the elements it looks up by id, since it runs as soon as it is read.
    page.append(kIndexScript);
    return page + "</body>\n</html>\n";
}

// The search page's rules for what a word is and how it folds, from the tables above: the
// ranges of characters that end a word, and each letter beyond ASCII that folds with what it
// folds to.
std::string SearchTables() {
    // Both tables are flat arrays read in steps of two: first and last of a range here, letter and
    // folded letter below.
    std::string text = "var KAVRO_NON_WORD = [";
    bool first = true;
    for (const Range& range : kNonWordRanges) {
        text += (first ? "" : ",") + std::to_string(range.first) + "," + std::to_string(range.last);
        first = false;
    }
    text += "];\nvar KAVRO_FOLD = [";
    first = true;
    // Letters up to U+07FF are asked for. ASCII is left out because the script folds it itself;
    // should FoldLetter fold letters further up, this bound has to follow.
    for (char32_t c = 0x80; c < 0x800; ++c) {
        const char32_t folded = platform::FoldLetter(c);
        if (folded == c) continue;
        text += (first ? "" : ",") + std::to_string(c) + "," + std::to_string(folded);
        first = false;
    }
    text += "];\nvar KAVRO_MAX_WORD = " + std::to_string(kMaxWordLength) + ";\n";
    return text;
}

// split cuts and folds what is typed as ForEachWord did for the index, with a repeated word taken
// once. A topic is a hit when it holds each of the words, and hits are sorted by number, which is
// the order of titles. Names go in through textContent, so markup in a title is shown as text.
// Without the index script the page works on an empty index.
constexpr std::string_view kSearchScript = R"(<script>
(function () {
  var index = window.KAVRO_SEARCH_INDEX || {partial: false, topics: [], words: []};
  var words = new Map(index.words);
  var fold = new Map();
  for (var f = 0; f + 1 < KAVRO_FOLD.length; f += 2) fold.set(KAVRO_FOLD[f], KAVRO_FOLD[f + 1]);
  function isWord(c) {
    if (c < 128) return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
    for (var r = 0; r + 1 < KAVRO_NON_WORD.length; r += 2)
      if (c >= KAVRO_NON_WORD[r] && c <= KAVRO_NON_WORD[r + 1]) return false;
    return true;
  }
  function folded(c) {
    if (c >= 65 && c <= 90) return c + 32;
    var to = fold.get(c);
    return to === undefined ? c : to;
  }
  // The words typed, cut and folded as the index was.
  function split(text) {
    var out = [], current = "", length = 0;
    function flush() {
      if (length > 0 && length <= KAVRO_MAX_WORD && out.indexOf(current) < 0) out.push(current);
      current = "";
      length = 0;
    }
    for (var ch of text) {
      var c = ch.codePointAt(0);
      if (isWord(c)) { current += String.fromCodePoint(folded(c)); length++; } else flush();
    }
    flush();
    return out;
  }
  var box = document.getElementById("query");
  var status = document.getElementById("status");
  var list = document.getElementById("results");
  function search() {
    var query = split(box.value);
    list.textContent = "";
    if (query.length === 0) { status.textContent = ""; return; }
    var hits = null;
    query.forEach(function (word) {
      var holders = new Set(words.get(word) || []);
      hits = hits === null ? Array.from(holders) : hits.filter(function (t) { return holders.has(t); });
    });
    hits.sort(function (a, b) { return a - b; });
    status.textContent = hits.length === 0 ? "No topic holds " + query.join(" ") + "."
                       : hits.length === 1 ? "1 topic" : hits.length + " topics";
    hits.forEach(function (t) {
      var item = document.createElement("li"), link = document.createElement("a");
      link.setAttribute("href", index.topics[t][1]);
      link.setAttribute("target", "main");
      link.textContent = index.topics[t][0];
      item.appendChild(link);
      list.appendChild(item);
    });
  }
  document.getElementById("search").addEventListener("submit", function (event) {
    event.preventDefault();
    search();
  });
  box.addEventListener("input", search);
  if (index.partial) document.getElementById("partial").hidden = false;
  search();
})();
</script>
)";

std::string SearchPage(std::string_view title) {
    std::string page = PageStart("Search: " + std::string(title));
    page += Tabs(Pane::kSearch);
    page += "<form id=\"search\"><input type=\"search\" id=\"query\" placeholder=\"Words to find\" "
            "aria-label=\"Words to find\" autocomplete=\"off\" autofocus><button "
            "type=\"submit\">Search</button></form>\n";
    page += "<p class=\"note\" id=\"partial\" hidden>This help file is too large to search "
            "whole: only part of its text was indexed.</p>\n";
    page += "<p id=\"status\" class=\"note\"></p>\n<ol id=\"results\"></ol>\n";
    // The order matters: the index and the tables must be defined before kSearchScript runs, and
    // the elements it looks up stand above them.
    page += "<script src=\"search-index.js\"></script>\n<script>\n" + SearchTables() + "</script>\n";
    page.append(kSearchScript);
    return page + "</body>\n</html>\n";
}

// Writes a script that sets one global. A word is written as a pair such as ["pin",[0,3]], the
// form the page's Map is built from, and its numbers are positions in `topics`, so both must come
// from the same ordering.
std::string SearchIndexScript(const std::vector<Topic>& topics,
                              const std::vector<std::pair<std::string, std::vector<uint32_t>>>& words,
                              bool partial) {
    std::string text = "var KAVRO_SEARCH_INDEX = {\n\"partial\": ";
    text += partial ? "true" : "false";
    text += ",\n\"topics\": [\n";
    for (size_t i = 0; i < topics.size(); ++i) {
        text += "[" + JsString(topics[i].strTitle) + "," + JsString(PageHref(topics[i].strFile, "")) + "]";
        text += i + 1 < topics.size() ? ",\n" : "\n";
    }
    text += "],\n\"words\": [\n";
    size_t n = 0;
    for (const auto& [word, holders] : words) {
        text += "[" + JsString(word) + ",[";
        for (size_t k = 0; k < holders.size(); ++k) {
            if (k > 0) text += ',';
            text += std::to_string(holders[k]);
        }
        // `n` counts the words written, so that the last one gets no comma.
        text += ++n < words.size() ? "]],\n" : "]]\n";
    }
    return text + "]\n};\n";
}

std::string FramePage(const Sources& sources) {
    const std::string title = sources.strTitle.empty() ? "Help" : sources.strTitle;
    std::string start;
    // Leading slashes are dropped: "/sub/a.htm" becomes "sub/a.htm". For an empty text or one of
    // slashes alone, find gives npos, and min turns it into the size, so the entry is empty
    // instead of substr throwing.
    const std::string entry = sources.strDefaultTopic.substr(
        std::min(sources.strDefaultTopic.find_first_not_of('/'), sources.strDefaultTopic.size()));
    if (!entry.empty()) start = " src=\"" + HtmlEscaped(PageHref(entry, "")) + "\"";
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<title>" + HtmlEscaped(title) + "</title>\n";
    page += R"(<style>
html,body{height:100%;margin:0}
body{display:flex;background:#f6f6f3}
#pane{width:28%;min-width:12em;max-width:70%;resize:horizontal;overflow:hidden;border-right:1px solid #bbb;display:flex}
#side{flex:1;border:0;height:100%}
#main{flex:1;border:0;height:100%;background:#fff}
</style>
</head>
<body>
<div id="pane"><iframe id="side" name="side" src="contents.htm" title="Contents, index and search"></iframe></div>
<iframe id="main" name="main")";
    // The main frame's tag is still open here, so the src, if there is one, becomes its attribute.
    page += start;
    // For the fragment "sub%2Fa.htm%23pins" the script decodes "sub/a.htm#pins", splits it at the
    // "#" and shows "../sub/a.htm#pins". A path with a colon, a backslash, a control character or
    // an empty, "." or ".." part leaves the frame as it was.
    page += R"( title="Topic"></iframe>
<script>
// The topic to show is this page's fragment: the topic's path in the help file, percent-encoded,
// with its own "#fragment" ("sub%2Fa.htm%23pins"). Only a plain relative path is taken.
(function () {
  var main = document.getElementById("main");
  function show() {
    var wanted = "";
    try { wanted = decodeURIComponent(location.hash.slice(1)); } catch (e) { return; }
    var cut = wanted.indexOf("#");
    var path = cut < 0 ? wanted : wanted.slice(0, cut);
    var fragment = cut < 0 ? "" : wanted.slice(cut + 1);
    var parts = path.split("/");
    if (path === "" || /[:\\\u0000-\u001f]/.test(path) ||
        parts.some(function (p) { return p === "" || p === "." || p === ".."; })) return;
    main.src = "../" + parts.map(encodeURIComponent).join("/") +
               (fragment === "" ? "" : "#" + encodeURIComponent(fragment));
  }
  show();
  window.addEventListener("hashchange", show);
})();
</script>
</body>
</html>
)";
    return page;
}

// The file that /#SYSTEM names (a text of the archive), else the first of the copy's root with
// that extension.
std::optional<std::string> SitemapFile(std::string_view named, std::string_view extension,
                                       const CCopyFiles& files) {
    if (!named.empty()) {
        // A named file that the copy lacks does not end the search; the root's files are tried
        // next.
        if (auto file = CopyFileOf(named, files, nullptr)) return file;
    }
    for (const std::string& file : files.All())
        if (file.find('/') == std::string::npos && EndsWithNoCase(file, extension)) return file;
    return std::nullopt;
}

std::vector<SitemapItem> ReadSitemap(const std::string& folder, const std::optional<std::string>& file,
                                     uint64_t limit) {
    // No file, or one that cannot be read, gives no items, and the panes then say that there is no
    // contents or index.
    if (!file) return {};
    const auto text = ReadFileBounded(fs::path(folder) / *file, limit);
    return text ? ParseSitemap(*text) : std::vector<SitemapItem>();
}

}  // namespace

// ---- The interface ---------------------------------------------------------------------------

std::vector<SitemapItem> ParseSitemap(std::string_view raw) {
    // The scanner only holds views, so the converted text must stay in this variable until the
    // scan is over.
    const std::string text = AsUtf8(raw);
    std::vector<SitemapItem> items;
    std::optional<SitemapItem> current;
    std::optional<std::string> pendingTitle;  // a Name after the entry's own, for the next Local
    size_t lists = 0;
    // Runs at each object tag, opening or closing, and once at the end, so an entry whose object
    // is never closed is kept too. Entries beyond kMaxItems are dropped, and a leftover title does
    // not pass to the next entry.
    const auto finish = [&] {
        if (current && items.size() < kMaxItems) items.push_back(std::move(*current));
        current.reset();
        pendingTitle.reset();
    };
    CHtmlScanner scanner(text);
    for (CHtmlScanner::Kind kind; (kind = scanner.Next()) != CHtmlScanner::Kind::kEnd;) {
        if (kind != CHtmlScanner::Kind::kTag) continue;
        const std::string& name = scanner.Name();
        if (name == "ul") {
            if (scanner.Closing()) {
                // A stray closing tag must not take the count below zero.
                if (lists > 0) --lists;
            } else {
                ++lists;
            }
        } else if (name == "object") {
            finish();
            const auto type = scanner.Attr("type");
            // Objects of another type leave `current` empty, so their parameters are passed over.
            if (!scanner.Closing() && type && EqualNoCase(Collapsed(*type), "text/sitemap")) {
                current.emplace();
                // An entry in the first list is at 0, as is one outside all lists.
                current->nDepth = lists > 0 ? lists - 1 : 0;
            }
        } else if (name == "param" && current && !scanner.Closing()) {
            const auto param = scanner.Attr("name");
            const auto value = scanner.Attr("value");
            if (!param || !value) continue;
            const std::string decoded = Collapsed(DecodeEntities(*value));
            const std::string key = Collapsed(*param);
            if (EqualNoCase(key, "Name")) {
                // Name "printing", Name "Setup", Local "a.htm", Local "b.htm" gives the entry
                // "printing" with the links ("Setup", "a.htm") and ("", "b.htm"): the second Name
                // waits for the next Local, and that uses it up.
                if (current->strName.empty() && current->links.empty() && !pendingTitle)
                    current->strName = decoded;
                else
                    pendingTitle = decoded;
            } else if (EqualNoCase(key, "Local")) {
                current->links.push_back({pendingTitle.value_or(""), decoded});
                pendingTitle.reset();
            } else if (EqualNoCase(key, "See Also")) {
                current->strSeeAlso = decoded;
            }
        }
    }
    finish();
    // Depths that a tree can show (see SitemapItem): an entry sits below the entries before it
    // that are in more lists than it is, however many lists apart.
    std::vector<size_t> above;  // the list depths of the entry's ancestors
    // List depths 0, 2, 1 become 0, 1, 1: the 2 has one ancestor; the 1 removes the 2 from `above`
    // and is left with the same ancestor.
    for (SitemapItem& item : items) {
        while (!above.empty() && above.back() >= item.nDepth) above.pop_back();
        // Saved before nDepth is overwritten: `above` must go on holding list depths, as later
        // entries are compared by those.
        const size_t lists = item.nDepth;
        item.nDepth = std::min(above.size(), kMaxDepth);
        above.push_back(lists);
    }
    return items;
}

// Both kinds of quote are replaced, so the result fits an attribute in either. It is to be applied
// once: a second pass would escape the "&" of the first.
std::string HtmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The result is pure ASCII with its quotes. Since "<" and "/" are escaped too, no text can close
// the script element it may stand in.
std::string JsString(std::string_view text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "\"";
    const auto unit = [&out](uint32_t u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(u >> shift) & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8(text, i);
        i += c.length;
        const char32_t code = c.code;
        const bool plain = code >= 0x20 && code < 0x7F && code != '"' && code != '\\' &&
                           code != '<' && code != '>' && code != '&' && code != '/' && code != '\'';
        if (plain) {
            out += static_cast<char>(code);
        } else if (code >= 0x10000) {
            // Characters beyond U+FFFF need two units: U+1F600 less 0x10000 is 0xF600, whose upper
            // bits give D83D and lower ten bits DE00.
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out + "\"";
}

// The words in the order of the text, repeated ones included.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    ForEachWord(text, [&words](std::string word) { words.push_back(std::move(word)); });
    return words;
}

std::string PageText(std::string_view html, std::string* title) {
    const std::string text = AsUtf8(html);
    std::string out;
    std::string titleText;
    CHtmlScanner scanner(text);
    for (CHtmlScanner::Kind kind; (kind = scanner.Next()) != CHtmlScanner::Kind::kEnd;) {
        if (kind == CHtmlScanner::Kind::kText) {
            // Runs are joined as they are, without blanks; whether a tag parts two words is
            // decided where the tag is met.
            out += DecodeEntities(scanner.Run());
            continue;
        }
        const std::string& name = scanner.Name();
        if (!scanner.Closing() && (name == "script" || name == "style")) {
            // The script's or style's text is thrown away. Its end tag comes next from the scanner
            // and adds the blank that keeps the words around it apart.
            scanner.RawText(name);
            continue;
        }
        if (!scanner.Closing() && name == "title") {
            // A title holds text only, as browsers read it: "<" in it opens no tag.
            const std::string decoded = DecodeEntities(scanner.RawText(name));
            // The first title that is not empty counts. The text of each also goes into the
            // output, so a page can be found by its title.
            if (titleText.empty()) titleText = Collapsed(decoded);
            out += " " + decoded;
        }
        // A line break tag between "a" and "b" gives "a b", while bold marks inside a word leave
        // it whole.
        if (!IsInline(name)) out += ' ';
    }
    if (title != nullptr) *title = titleText;
    return out;
}

bool WriteFramePage(const std::string& folder, const Sources& sources) {
    const auto viewer = ViewerFolder(folder);
    if (!viewer) return false;
    const std::string title = sources.strTitle.empty() ? "Help" : sources.strTitle;
    std::error_code error;
    // Placeholders only where the panes are not written yet.
    const struct {
        Pane pane;
        const char* file;
    } panes[] = {{Pane::kContents, "contents.htm"}, {Pane::kIndex, "keywords.htm"},
                 {Pane::kSearch, "search.htm"}};
    for (const auto& pane : panes) {
        // A pane that exists is kept, be it a finished one or an earlier placeholder, so calling
        // this again does not undo WritePanes.
        if (fs::exists(*viewer / pane.file, error)) continue;
        if (!WriteWhole(*viewer, pane.file, Placeholder(pane.pane, title))) return false;
    }
    // Written last, so the pane its side frame loads is in place by the time viewer.htm can be
    // opened.
    return WriteWhole(*viewer, "viewer.htm", FramePage(sources));
}

bool WritePanes(const std::string& folder, const Sources& sources, const Limits& limits) {
    const auto viewer = ViewerFolder(folder);
    if (!viewer) return false;
    const std::string title = sources.strTitle.empty() ? "Help" : sources.strTitle;
    // The list is taken once, now. Files unpacked later are neither linked nor indexed, so the
    // copy should be complete before this call.
    const CCopyFiles files(CopyFiles(folder, limits.nMaxFiles));

    // The topics, with their titles and words: each word numbered once, each topic listed
    // once per word (topics come in order, so a word's last holder tells).
    std::vector<Topic> topics;
    // `numbers` gives each word its place in `holders`, which lists the topics of that word; the
    // two grow together. `pairs` counts the entries of all lists against nMaxPostings.
    std::unordered_map<std::string, uint32_t> numbers;
    std::vector<std::vector<uint32_t>> holders;
    uint64_t pairs = 0;
    bool partial = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.nIndexMilliseconds);
    for (const std::string& file : files.All()) {
        if (!IsPage(file)) continue;
        // Looked at between files only, so a page already begun is finished even if the time runs
        // out meanwhile.
        if (!partial && std::chrono::steady_clock::now() > deadline) partial = true;
        if (partial) {
            // Out of time or room: the rest are listed without their words.
            topics.push_back({file, file.substr(file.rfind('/') + 1)});
            continue;
        }
        const auto html = ReadFileBounded(fs::path(folder) / file, limits.nMaxTopicBytes);
        // Skipped before it gets a number, so a page that cannot be read is missing from the
        // topics and leaves no gap in their numbering.
        if (!html) continue;
        const auto number = static_cast<uint32_t>(topics.size());
        Topic topic{file, ""};
        const std::string text = PageText(*html, &topic.strTitle);
        if (topic.strTitle.empty()) topic.strTitle = file.substr(file.rfind('/') + 1);
        topics.push_back(std::move(topic));
        ForEachWord(text, [&](std::string word) {
            // A new word gets the number holders.size(), the place of the list that the next line
            // adds.
            const auto [at, added] = numbers.try_emplace(std::move(word), static_cast<uint32_t>(holders.size()));
            if (added) holders.emplace_back();
            std::vector<uint32_t>& list = holders[at->second];
            if (!list.empty() && list.back() == number) return;
            // Once full, the index takes no further entry. `partial` makes the remaining pages go
            // in by name alone, and the search page shows its note.
            if (pairs >= limits.nMaxPostings) {
                partial = true;
                return;
            }
            list.push_back(number);
            ++pairs;
        });
    }
    // Listed by title, so the contents without a .hhc and the search's hits read in order.
    std::vector<uint32_t> order(topics.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::string> foldedTitles;
    for (const Topic& topic : topics) foldedTitles.push_back(platform::FoldedName(topic.strTitle));
    // Stable, so topics with equal titles stay in the order of their paths.
    std::stable_sort(order.begin(), order.end(),
                     [&foldedTitles](uint32_t a, uint32_t b) { return foldedTitles[a] < foldedTitles[b]; });
    std::vector<uint32_t> rank(topics.size());
    std::vector<Topic> sorted;
    for (const uint32_t i : order) {
        // `rank` is the inverse of `order`. Titles "Zoo", "apple", "Mid" give the order 1, 2, 0
        // and the ranks 2, 0, 1, so a list of topics 0 and 1 becomes 2 and 0 and is sorted again
        // below.
        rank[i] = static_cast<uint32_t>(sorted.size());
        // The titles are moved out, so from here on `sorted` is used and `topics` is not.
        sorted.push_back(std::move(topics[i]));
    }
    std::vector<std::pair<std::string, std::vector<uint32_t>>> postings;
    postings.reserve(numbers.size());
    for (auto& [word, number] : numbers) {
        std::vector<uint32_t> list = std::move(holders[number]);
        if (list.empty()) continue;  // a word met only after the index was full
        for (uint32_t& topic : list) topic = rank[topic];
        std::sort(list.begin(), list.end());
        postings.emplace_back(word, std::move(list));
    }
    // The map gives its words in no set order; sorting makes the index file's order depend on the
    // words alone.
    std::sort(postings.begin(), postings.end());
    std::unordered_map<std::string, std::string> titles;
    for (const Topic& topic : sorted) titles.emplace(topic.strFile, topic.strTitle);

    const auto contents = ReadSitemap(folder, SitemapFile(sources.strContentsFile, ".hhc", files),
                                      limits.nMaxSitemapBytes);
    const auto index = ReadSitemap(folder, SitemapFile(sources.strIndexFile, ".hhk", files),
                                   limits.nMaxSitemapBytes);
    // The script first: the search page that loads it may be read the moment it is in place.
    return WriteWhole(*viewer, "search-index.js", SearchIndexScript(sorted, postings, partial)) &&
           WriteWhole(*viewer, "search.htm", SearchPage(title)) &&
           WriteWhole(*viewer, "keywords.htm", IndexPage(index, files, titles, title)) &&
           WriteWhole(*viewer, "contents.htm", ContentsPage(contents, files, sorted, title));
}

bool PanesWritten(const std::string& folder) {
    // The contents are written last of the panes; a placeholder reloads itself.
    const auto start = ReadFileBounded(fs::path(folder) / std::string(kFolder) / "contents.htm", 1024);
    // False as well when the file is missing or empty.
    return start && !start->empty() && start->find("http-equiv=\"refresh\"") == std::string::npos;
}

}  // namespace kavro::reader::viewer
