// The text of help pages: characters, references and archive paths (see html_text.h).
#include "html_text.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "base/utf8.h"

namespace kavro::reader {

namespace {

// Windows-1252's characters for the bytes 0x80-0x9F (the five it leaves out stand for
// themselves, as browsers read them).
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Advances by the decoded length, so no check starts inside a character. One bad sequence rejects
// the whole text, and empty text passes.
bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8(text, i);
        if (!c.valid) return false;
        i += c.length;
    }
    return true;
}

// The named character references of HTML 4 that help files use: Latin-1 (U+00A0-U+00FF, in
// order) and the others.
constexpr std::string_view kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

struct NamedCharacter {
    std::string_view name;
    char32_t code;
};
// Names are matched by exact case, since "dagger" and "Dagger" are different characters.
constexpr NamedCharacter kOtherNames[] = {
    {"amp", '&'},       {"lt", '<'},         {"gt", '>'},         {"quot", '"'},
    {"apos", '\''},     {"OElig", 0x152},    {"oelig", 0x153},    {"Scaron", 0x160},
    {"scaron", 0x161},  {"Yuml", 0x178},     {"fnof", 0x192},     {"circ", 0x2C6},
    {"tilde", 0x2DC},   {"ensp", 0x2002},    {"emsp", 0x2003},    {"thinsp", 0x2009},
    {"zwnj", 0x200C},   {"zwj", 0x200D},     {"lrm", 0x200E},     {"rlm", 0x200F},
    {"ndash", 0x2013},  {"mdash", 0x2014},   {"lsquo", 0x2018},   {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"bdquo", 0x201E},
    {"dagger", 0x2020}, {"Dagger", 0x2021},  {"bull", 0x2022},    {"hellip", 0x2026},
    {"permil", 0x2030}, {"prime", 0x2032},   {"Prime", 0x2033},   {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"euro", 0x20AC},    {"trade", 0x2122},   {"larr", 0x2190},
    {"uarr", 0x2191},   {"rarr", 0x2192},    {"darr", 0x2193},    {"harr", 0x2194}};

std::optional<char32_t> NamedCharacterCode(std::string_view name) {
    // The position in the table gives the code, so its order must not change: "eacute" is at index
    // 73, and 0xA0 + 73 is 0xE9.
    for (size_t i = 0; i < std::size(kLatin1Names); ++i)
        if (kLatin1Names[i] == name) return static_cast<char32_t>(0xA0 + i);
    for (const NamedCharacter& named : kOtherNames)
        if (named.name == name) return named.code;
    return std::nullopt;
}

// A numeric reference's character as browsers take it: 0x80-0x9F as Windows-1252, nothing
// that is no character (NUL, surrogates, beyond U+10FFFF) but U+FFFD.
char32_t NumericCharacter(uint32_t code) {
    // The subtraction turns the code into a table index: 150 (0x96) gives index 22, which holds
    // U+2013, the en dash.
    if (code >= 0x80 && code < 0xA0) return kWindows1252High[code - 0x80];
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0xFFFD;
    return code;
}

}  // namespace

std::string AsUtf8(std::string_view text) {
    // The UTF-8 test has to come first, because the loop below accepts every byte and would turn
    // each multi-byte character into several wrong ones.
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        // Where char is signed, 0xE9 would be negative and pass the test for ASCII; as unsigned it
        // reaches the last branch, where the byte equals its Unicode number.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) out += c;
        else if (byte < 0xA0) platform::AppendUtf8(out, kWindows1252High[byte - 0x80]);
        else platform::AppendUtf8(out, byte);
    }
    return out;
}

int HexValue(char c) {
    if (IsAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<". When
// no reference is recognised, only the "&" is written and the scan resumes right after it, which
// leaves the following text as it was.
std::string DecodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp + 1;
        if (i < text.size() && text[i] == '#') {
            const bool hex = i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
            size_t at = i + (hex ? 2 : 1);
            uint32_t code = 0;
            size_t digits = 0;
            for (; at < text.size(); ++at, ++digits) {
                const int value = hex ? HexValue(text[at]) : (IsAsciiDigit(text[at]) ? text[at] - '0' : -1);
                if (value < 0) break;
                // Growth stops once the code passes 0x10FFFF, so the largest value is 0x10FFFF *
                // 16 + 15, which cannot overflow 32 bits. Further digits are still consumed, and
                // NumericCharacter turns the result into U+FFFD.
                if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
            }
            // For "&#;" or "&#x;" i still points at the "#", so the next round copies the rest as
            // plain text.
            if (digits == 0) {
                out += '&';
                continue;
            }
            if (at < text.size() && text[at] == ';') ++at;
            platform::AppendUtf8(out, NumericCharacter(code));
            i = at;
            continue;
        }
        size_t end = i;
        // The longest name in the tables has six letters, so ten characters are enough, and a
        // stray "&" before a long word costs little. A longer name added to the tables must still
        // fit.
        while (end < text.size() && end - i < 10 && (IsAsciiLetter(text[end]) || IsAsciiDigit(text[end])))
            ++end;
        // Unlike a numeric reference, a name needs its ";", so "a&copy=1" stays as written.
        if (end < text.size() && text[end] == ';' && end > i) {
            if (const auto code = NamedCharacterCode(text.substr(i, end - i))) {
                platform::AppendUtf8(out, *code);
                i = end + 1;
                continue;
            }
        }
        out += '&';
    }
    return out;
}

std::string Collapsed(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (IsBlank(c)) {
            // A blank is only remembered here and written before the next visible character.
            // Leading blanks are not remembered and trailing ones are never written: " a \n b "
            // gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string AsciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Equal lengths also keep b[i] within range in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so "100%" and "%4" are copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // The loop's own step skips the third character. Decoded bytes are not read again, so
            // "%2541" gives "%41".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Normalized(std::string_view path) {
    // The parts are views into path, used as a stack: a name is pushed and ".." pops the last one.
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Equality is allowed so that an empty last part is handled too; start then becomes
    // path.size() + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // Climbing out at any point rejects the whole path, even if later parts would lead
            // back in: "a/../../b" gives "".
            if (parts.empty()) return "";
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string_view part : parts) {
        if (!out.empty()) out += '/';
        out.append(part);
    }
    return out;
}

}  // namespace kavro::reader
