// The files a topic references (see references.h).
#include "reader/references.h"

#include <cstdint>
#include <set>

namespace kavro::reader {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The position of `word` (lower case) in `text` from `from` on, in any case; npos for none.
size_t FindNoCase(std::string_view text, std::string_view word, size_t from) {
    if (word.empty() || text.size() < word.size()) return std::string_view::npos;
    for (size_t at = from; at + word.size() <= text.size(); ++at) {
        if (Lower(text[at]) != word[0]) continue;
        size_t i = 1;
        while (i < word.size() && Lower(text[at + i]) == word[i]) ++i;
        if (i == word.size()) return at;
    }
    return std::string_view::npos;
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// An attribute value with its entities decoded (the few an address holds).
std::string DecodeEntities(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const size_t semicolon = value.find(';', i);
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += value[i];
            continue;
        }
        const std::string_view name = value.substr(i + 1, semicolon - i - 1);
        uint32_t code = 0;
        bool known = true;
        if (name == "amp") code = '&';
        else if (name == "quot") code = '"';
        else if (name == "apos") code = '\'';
        else if (name == "lt") code = '<';
        else if (name == "gt") code = '>';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            for (size_t k = hex ? 2 : 1; k < name.size() && known; ++k) {
                const int digit = hex ? HexValue(name[k]) : (IsDigit(name[k]) ? name[k] - '0' : -1);
                known = digit >= 0 && code <= 0x10FFFF;
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit < 0 ? 0 : digit);
            }
            known = known && name.size() > (hex ? 2u : 1u);
        } else {
            known = false;
        }
        if (!known) {
            out += value[i];
            continue;
        }
        AppendUtf8(out, code);
        i = semicolon;
    }
    return out;
}

class CCollector {
public:
    explicit CCollector(std::string_view entry) : m_entry(entry) {}
    void Add(std::string_view reference) {
        if (m_found.size() >= kMaxReferences) return;
        std::string name = ResolveReference(m_entry, reference);
        if (name.empty() || !m_seen.insert(name).second) return;
        m_found.push_back(std::move(name));
    }
    std::vector<std::string> Take() { return std::move(m_found); }

private:
    std::string_view m_entry;
    std::set<std::string> m_seen;
    std::vector<std::string> m_found;
};

// The quoted or bare value that starts at `at` (after blanks), ending before any of `stops`
// (or a blank) for a bare one; `at` is left after it.
std::string_view ValueAt(std::string_view text, size_t& at, std::string_view stops) {
    while (at < text.size() && IsSpace(text[at])) ++at;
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
    while (at < text.size() && !IsSpace(text[at]) && stops.find(text[at]) == std::string_view::npos)
        ++at;
    return text.substr(start, at - start);
}

void ScanStyle(std::string_view css, CCollector& found) {
    // The next of each, found again only once passed: one pass over the text.
    size_t url = FindNoCase(css, "url(", 0);
    size_t import = FindNoCase(css, "@import", 0);
    size_t at = 0;
    while (url != std::string_view::npos || import != std::string_view::npos) {
        if (import != std::string_view::npos && (url == std::string_view::npos || import < url)) {
            at = import + 7;
            while (at < css.size() && IsSpace(css[at])) ++at;
            // "@import url(...)" is taken by the url( that follows.
            if (at < css.size() && (css[at] == '"' || css[at] == '\''))
                found.Add(ValueAt(css, at, ";"));
        } else {
            at = url + 4;
            found.Add(ValueAt(css, at, ")"));
        }
        if (url != std::string_view::npos && url < at) url = FindNoCase(css, "url(", at);
        if (import != std::string_view::npos && import < at) import = FindNoCase(css, "@import", at);
    }
}

}  // namespace

std::string ResolveReference(std::string_view entry, std::string_view reference) {
    while (!reference.empty() && IsSpace(reference.front())) reference.remove_prefix(1);
    while (!reference.empty() && IsSpace(reference.back())) reference.remove_suffix(1);
    reference = reference.substr(0, reference.find_first_of("?#"));
    if (reference.empty()) return "";
    // A scheme: letters, digits, "+", "-" and "." before a ":" that comes before any "/".
    const size_t colon = reference.find(':');
    if (colon != std::string_view::npos && colon < reference.find('/') && IsLetter(reference[0]))
        return "";
    std::string path;
    for (size_t i = 0; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == '%' && i + 2 < reference.size() && HexValue(reference[i + 1]) >= 0 &&
            HexValue(reference[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(reference[i + 1]) * 16 + HexValue(reference[i + 2]));
            i += 2;
        } else {
            path += c == '\\' ? '/' : c;
        }
    }
    if (path.rfind("//", 0) == 0 || path.find('\0') != std::string::npos) return "";
    std::vector<std::string> parts;
    if (path.front() != '/') {
        // The referencing file's folder.
        const std::string_view folder = entry.substr(0, entry.rfind('/') + 1);
        size_t start = 0;
        while (start < folder.size()) {
            const size_t end = folder.find('/', start);
            if (end == std::string_view::npos) break;
            if (end > start) parts.emplace_back(folder.substr(start, end - start));
            start = end + 1;
        }
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return "";
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty() || path.back() == '/') return "";
    std::string name;
    for (const std::string& part : parts) name += "/" + part;
    return name;
}

std::vector<std::string> PageReferences(std::string_view entry, std::string_view html) {
    CCollector found(entry);
    size_t at = 0;
    while (at < html.size()) {
        const size_t open = html.find('<', at);
        if (open == std::string_view::npos) break;
        if (html.compare(open, 4, "<!--") == 0) {
            const size_t end = html.find("-->", open + 4);
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        at = open + 1;
        std::string tag;
        while (at < html.size() && (IsLetter(html[at]) || IsDigit(html[at])) && tag.size() < 16)
            tag += Lower(html[at++]);
        if (tag.empty()) continue;
        // The attributes, up to the tag's ">".
        while (at < html.size() && html[at] != '>') {
            if (IsSpace(html[at]) || html[at] == '/') {
                ++at;
                continue;
            }
            std::string name;
            while (at < html.size() && !IsSpace(html[at]) && html[at] != '=' && html[at] != '>' &&
                   html[at] != '/') {
                if (name.size() < 16) name += Lower(html[at]);
                ++at;
            }
            size_t look = at;
            while (look < html.size() && IsSpace(html[look])) ++look;
            if (look >= html.size() || html[look] != '=') continue;
            at = look + 1;
            const std::string value = DecodeEntities(ValueAt(html, at, ">"));
            if (name == "src" || name == "background" || (name == "href" && tag == "link"))
                found.Add(value);
            else if (name == "style")
                ScanStyle(value, found);
        }
        if (at < html.size()) ++at;
        if (tag == "style") {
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
