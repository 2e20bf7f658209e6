// UTF-8 and UTF-16, the one implementation of each direction: shared by the posix text
// conversions and message log, the INI reader's UTF-16 files, the tool and the test fake.
// Standard library only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::platform {

// Appends `c` (at most U+10FFFF; surrogates are the caller's to have replaced) as UTF-8.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `count` UTF-16 code units, unit k being unitAt(k), as UTF-8: a surrogate pair gives its
// code point, a lone surrogate U+FFFD. For units that are not in a char16_t array (the bytes
// of a UTF-16 file, in either byte order).
template <class UnitAt>
std::string Utf16UnitsToUtf8(size_t count, UnitAt unitAt) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t c = unitAt(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        AppendUtf8(out, c);
    }
    return out;
}

// UTF-16 code units as UTF-8: a surrogate pair gives its code point, a lone surrogate U+FFFD.
inline std::string Utf16ToUtf8(const char16_t* text, size_t length) {
    if (text == nullptr) return std::string();
    return Utf16UnitsToUtf8(length, [text](size_t i) -> char32_t { return text[i]; });
}

// One character read from UTF-8.
struct Utf8Char {
    char32_t code;  // the code point; U+FFFD when the bytes are ill-formed
    size_t length;  // bytes taken, at least 1
    bool valid;     // false: `length` bytes are the maximal ill-formed subpart
};

// Decodes the character at s[i] (i < s.size()). Strict: only the well-formed sequences of
// Unicode are valid, so overlong forms, encoded surrogates and anything above U+10FFFF are
// not. An ill-formed sequence takes its maximal subpart (the lead byte and the continuation
// bytes that could still have begun a valid sequence), the form Unicode recommends and
// Windows follows when it replaces bad input with U+FFFD:
//   "\xE2\x82" "b"  -> U+FFFD, length 2, then 'b'
//   "\xC0\xAF"      -> U+FFFD, length 1, twice (C0 starts nothing)
//   "\xED\xA0\x80"  -> U+FFFD three times (ED A0 would be a surrogate)
inline Utf8Char DecodeUtf8(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    size_t need = 0;
    char32_t c = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return {0xFFFD, k, false};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0xFFFD, k, false};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, need + 1, true};
}

// Appends `c` (at most U+10FFFF) as UTF-16: a surrogate pair above U+FFFF.
inline void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// UTF-8 as UTF-16: each maximal ill-formed subpart one U+FFFD (see DecodeUtf8). `invalid`,
// when given, is set to whether any was found.
inline std::u16string Utf8ToUtf16(std::string_view text, bool* invalid = nullptr) {
    std::u16string out;
    out.reserve(text.size());
    bool bad = false;
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        bad = bad || !c.valid;
        AppendUtf16(out, c.code);
        i += c.length;
    }
    if (invalid != nullptr) *invalid = bad;
    return out;
}

}  // namespace kavro::platform
