// What the two linters share (lint.cpp for link databases, lint_config.cpp for device and
// registry files): the ASCII helpers they read text with, and the INI reader's own rule for a
// value, so that both see the value the library's reader returns.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "lint.h"
#include "service/profile_reader.h"
#include "text.h"

namespace kavro::tool::lint_text {

using platform::ascii::EqualNoCase;
using platform::ascii::Folded;
using platform::ascii::IsBlank;
using platform::ascii::SplitLines;
using platform::ascii::Trim;

// The finding for a line that holds bytes that are not valid UTF-8, or none. `reader` is who
// reads the file ("library", "service").
inline std::optional<LintFinding> EncodingFinding(int line, std::string_view raw,
                                                  const char* reader) {
    const std::optional<size_t> bad = FirstInvalidUtf8(raw);
    if (!bad) return std::nullopt;
    return LintFinding{line, "encoding",
                       "bytes that are not valid UTF-8 text at column " +
                           std::to_string(*bad + 1) + " (the " + reader +
                           " reads text as UTF-8 on Linux)"};
}

// A line without the blanks and tabs at its start, as the INI reader sees it.
inline std::string_view WithoutLeadingBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// The value of an entry from the rest of its line after the "=": trimmed, one pair of
// matching quotes removed, ended at a NUL.
inline std::string IniValue(std::string_view rest) {
    return std::string(service::FinishProfileValue(rest));
}

// The edit distance of two texts: the fewest insertions, deletions and replacements of one
// character that make `a` into `b`.
inline size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Whether `name` is one of `names`, capitals aside.
inline bool Known(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return EqualNoCase(n, name); });
}

}  // namespace kavro::tool::lint_text
