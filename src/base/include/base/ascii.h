// ASCII text helpers shared by the readers of INI, .reg and device files, the command-line
// splitter and the tool: the blanks of those formats (space and tab) and the case folding of
// their section, key and verb names (ASCII letters only), and their lines. Standard library only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavro::platform::ascii {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` with its ASCII capitals made small.
inline std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = FoldCase(c);
    return out;
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// `s` without the blanks at its start and end.
inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The lines of `text`, each without its end: "\n", "\r\n" and a lone "\r" all end a line, and
// a last line without an end still counts ("a\r\nb" -> "a", "b"; "a\n" -> "a").
inline std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace kavro::platform::ascii
