// Text helpers of the tool.
#include "text.h"

#include <charconv>
#include <cstdio>

#include "base/utf8.h"
#include "platform/posix/platform.h"

namespace kavro::tool {

std::string Utf16ToUtf8(const platform::OLECHAR* text, size_t length) {
    return platform::Utf16ToUtf8(text, length);
}

std::string Utf16ToUtf8(std::u16string_view text) { return Utf16ToUtf8(text.data(), text.size()); }

std::u16string Utf8ToUtf16(std::string_view text) { return platform::Utf8ToUtf16(text); }

// Each byte of an ill-formed sequence is replaced on its own here: the shown text keeps one
// mark per byte that could not be read.
std::string ValidUtf8(std::string_view text) {
    // The reserve is a starting size and not a bound, because each bad byte grows into the three
    // bytes of U+FFFD: "a", 0xFF, "b" goes in as 3 bytes and comes out as 5.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8(text, i);
        if (!c.valid) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, c.length));
            i += c.length;
        }
    }
    return out;
}

std::string NativePath(std::string_view path) {
    // Working byte by byte cannot damage a longer character, since in UTF-8 the backslash byte is
    // never part of a multi-byte sequence.
    std::string out(path);
    if (!platform::posix::detail::IsWebAddress(path))
        for (char& c : out)
            if (c == '\\') c = '/';
    return out;
}

std::optional<size_t> FirstInvalidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8(text, i);
        if (!c.valid) return i;
        i += c.length;
    }
    return std::nullopt;
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // Compared as unsigned because char may be signed: the byte 0xC3 would then be negative,
        // pass the test for c < 0x20 and be escaped, which would tear UTF-8 text apart.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit so that a long run of digits cannot overflow the 64-bit value.
        // The bound is deliberately wider than the result: "4294967296" equals it, passes here and
        // is turned away by the range check below.
        if (value > int64_t{1} << 32) return std::nullopt;
    }
    if (text[0] == '-') value = -value;
    // Tested after the sign is applied, since the range is not symmetric: "-2147483648" is
    // accepted and "2147483648" is not.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<int32_t> LinkIdOfKey(std::string_view text) {
    if (text.empty() || text[0] == '+') return std::nullopt;
    std::optional<int32_t> id = ParseInteger(text);
    if (!id || *id == 0) return std::nullopt;
    // Writing the number back and comparing finds every other spelling at once: "057" parses to
    // 57, is written as "57" and so differs.
    if (std::to_string(*id) != text) return std::nullopt;
    return id;
}

std::string OneLine(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) ++i;
            // A break becomes a blank only between two pieces of text, so leading and trailing
            // line breaks leave nothing behind.
            if (!out.empty() && i < text.size()) out += ' ';
            continue;
        }
        out += text[i++];
    }
    return out;
}

}  // namespace kavro::tool
