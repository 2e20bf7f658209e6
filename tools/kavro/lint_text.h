// What the two linters share (lint.cpp for link databases, lint_config.cpp for device and
// registry files): the ASCII helpers they read text with, and the INI reader's own rule for a
// value, so that both see the value the library's reader returns.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "service/profile_reader.h"

namespace kavro::tool::lint_text {

using platform::ascii::EqualNoCase;
using platform::ascii::Folded;
using platform::ascii::IsBlank;
using platform::ascii::SplitLines;
using platform::ascii::Trim;

// The value of an entry from the rest of its line after the "=": trimmed, one pair of
// matching quotes removed, ended at a NUL.
inline std::string IniValue(std::string_view rest) {
    return std::string(service::FinishProfileValue(rest));
}

// Whether `name` is one of `names`, capitals aside.
inline bool Known(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return EqualNoCase(n, name); });
}

}  // namespace kavro::tool::lint_text
