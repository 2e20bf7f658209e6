// Case folding of the section and key names of profile files, as Windows folds them: names are
// compared without regard to case, letters beyond ASCII included, and ANSI text is UTF-8 here.
// Standard library only; letters are read with the one strict decoder of utf8.h.
//
// Folded letters (each capital to its small letter, one code point to one code point):
//   - ASCII A-Z;
//   - Latin-1 Supplement   U+00C0-U+00DE (not U+00D7, the multiplication sign);
//   - Latin Extended-A     U+0100-U+017E in their capital/small pairs, and U+0178 (Y with
//                          diaeresis) to U+00FF;
//   - Greek                U+0386-U+03AB (the basic letters, with tonos and dialytika), and the
//                          final sigma U+03C2 to U+03C3, as Windows' capital of both is U+03A3;
//   - Cyrillic             U+0400-U+042F, and the capital/small pairs of U+0460-U+0481 and
//                          U+048A-U+052F (Cyrillic Supplement included).
// These are the blocks of every letter with a case that the ANSI code pages of Windows hold
// (1250 to 1257: Western, Central European, Cyrillic, Greek, Turkish, Baltic), so a name that
// matches on a Windows system in its own code page matches here in UTF-8. Left alone, because
// their folding depends on the language or leaves the one-to-one mapping: dotted capital I
// (U+0130), dotless small i (U+0131), long s (U+017F), micro sign (U+00B5), sharp s (U+00DF).
// Every folded letter and its small form take two bytes in UTF-8, so folding never changes a
// name's length in bytes. Bytes that are not valid UTF-8 compare as bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace kavro::platform {

// The small letter of `c` by the table above, or `c` itself.
constexpr char32_t FoldLetter(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (c == 0x178) return 0xFF;
        // Capitals are even from U+0100 to U+0137 and from U+014A to U+0177, odd in between
        // (U+0139-U+0148) and after (U+0179-U+017E).
        const bool oddCapitals = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        return ((c & 1) != 0) == oddCapitals ? c + 1 : c;
    }
    if (c >= 0x386 && c <= 0x3AB) {
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 0x25;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 0x3F;
        if (c >= 0x391 && c != 0x3A2) return c + 0x20;
        return c;
    }
    if (c == 0x3C2) return 0x3C3;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return (c & 1) == 0 ? c + 1 : c;
    if (c == 0x4C0) return 0x4CF;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) != 0 ? c + 1 : c;
    return c;
}

namespace detail {
// The code point of the well-formed two-byte UTF-8 sequence at s[i], or 0 when none starts
// there (the folded letters all lie in U+0080-U+07FF; longer sequences compare as bytes).
inline char32_t TwoByteLetterAt(std::string_view s, size_t i) {
    const Utf8Char c = DecodeUtf8(s, i);
    return c.valid && c.length == 2 ? c.code : 0;
}
}  // namespace detail

// Appends `s` to `out` with every letter of the table made small (FoldedName without a string
// of its own, for keys built from several names).
inline void AppendFoldedName(std::string& out, std::string_view s) {
    const size_t start = out.size();
    out.append(s);
    for (size_t i = start; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b < 0x80) {
            // Without a branch: 0x20 added to A-Z only.
            out[i] = static_cast<char>(b + (static_cast<unsigned>(b - 'A') < 26u ? 0x20 : 0));
            continue;
        }
        const char32_t c = detail::TwoByteLetterAt(out, i);
        if (c == 0) continue;
        const char32_t f = FoldLetter(c);
        out[i] = static_cast<char>(0xC0 | (f >> 6));
        out[i + 1] = static_cast<char>(0x80 | (f & 0x3F));
        ++i;
    }
}

// `s` with every letter of the table made small: equal results for names that compare equal.
inline std::string FoldedName(std::string_view s) {
    std::string out;
    AppendFoldedName(out, s);
    return out;
}

// True when `a` and `b` are the same name without regard to case. ASCII bytes take the fast
// path; only where a byte of either is beyond ASCII are whole letters decoded.
inline bool EqualNamesNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x | y) < 0x80) {
            if (x != y) {
                // Equal only as the two cases of one letter.
                const unsigned small = x | 0x20u;
                if (small != (y | 0x20u) || small < 'a' || small > 'z') return false;
            }
            continue;
        }
        const char32_t cx = detail::TwoByteLetterAt(a, i);
        const char32_t cy = detail::TwoByteLetterAt(b, i);
        if (cx == 0 || cy == 0) {
            // Not two letters: the bytes themselves must agree.
            if (x != y) return false;
            continue;
        }
        if (FoldLetter(cx) != FoldLetter(cy)) return false;
        ++i;
    }
    return true;
}

}  // namespace kavro::platform
