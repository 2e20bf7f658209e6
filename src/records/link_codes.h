// The codes of a link record, for every reader of records (the core's classification, the
// tool's session and its checks): the type codes of field 2 and the help codes that a WinHelp
// link's target may be.
#pragma once

#include <cstdint>
#include <string_view>

#include "request/link_request.h"

namespace kavro {

struct LinkTypeCode {
    std::string_view code;
    int32_t linkType;
    uint8_t verifyTarget;  // 1: the target is a path, checked before the link runs
};

// In the order they are compared. Help files, tours, web addresses and HTML Help targets
// are names or addresses rather than paths; their handlers check them.
inline constexpr LinkTypeCode kLinkTypeCodes[] = {
    {"WH", kLinkTypeWinHelp, 0},   {"WE", kLinkTypeProgram, 1},
    {"WX", kLinkTypeProgramNoArgs, 1}, {"TE", kLinkTypeTour, 0},
    {"TD", kLinkTypeEntryPoint, 1}, {"SE", kLinkTypeShell, 1},
    {"TA", kLinkTypeTA, 1},        {"WL", kLinkTypeWeb, 0},
    {"HH", kLinkTypeHtmlHelp, 0},
};

// The type code of a link type, or "" for kLinkTypeNone and any other number.
constexpr std::string_view LinkTypeCodeOf(int32_t linkType) {
    for (const LinkTypeCode& entry : kLinkTypeCodes)
        if (entry.linkType == linkType) return entry.code;
    return {};
}

struct HelpCode {
    std::string_view code;
    int32_t helpType;
};

// A WinHelp target of another text is a help file, help type 1.
inline constexpr HelpCode kHelpCodes[] = {
    {"RF", 1}, {"TS", 2}, {"TK", 3}, {"DR", 4}, {"CS", 5}, {"TU", 6},
};

}  // namespace kavro
