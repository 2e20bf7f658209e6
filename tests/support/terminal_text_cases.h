// The terminal escaping as data (platform/terminal_text.h): each row a text and what a
// terminal is to be shown of it. One table, run against the library's rule (its message boxes
// on standard error, tests/platform/posix) and against the kavro tool's output
// (tests/tools), so that both show the same text the same way.
#pragma once

#include <string>

namespace kavro::testing {

struct TerminalTextCase {
    std::string in, out;
};

inline const TerminalTextCase kTerminalTextCases[] = {
    {"plain text\n", "plain text\n"},
    {"tab\tstays", "tab\tstays"},
    {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},             // a title change
    {"\x1b[2J", "\\x1b[2J"},                                  // clear the screen
    {std::string("nul\0x", 5), "nul\\x00x"},
    {"\r\x7f", "\\x0d\\x7f"},                                // CR and DEL
    {"\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},  // the rest of C0
    {"\xC2\x9B" "31m", "\\u009b31m"},                          // C1 CSI, as UTF-8
    {"\xC2\x80\xC2\x9F", "\\u0080\\u009f"},                    // the ends of C1
    {"\x9b" "31m", "\\x9b31m"},                                // C1 CSI, a lone byte
    {"caf\xC3\xA9 \xE2\x80\x9C\xC2\xA0", "caf\xC3\xA9 \xE2\x80\x9C\xC2\xA0"},  // text passes
    {"\xF0\x9F\x98\x80 \xC2\xA9", "\xF0\x9F\x98\x80 \xC2\xA9"},                // 4 bytes, C2 A9
    {"\xE2\x80\x9B", "\xE2\x80\x9B"},  // 9B as a continuation byte is no control
    {"\xC2", "\xC2"},                                            // a lone lead byte at the end
    {"\xC2" "a", "\xC2" "a"},                                    // ... and before ASCII
    {"\xC2\x1b", "\xC2\\x1b"},                                   // ... and before a control
    {"\xff\xfe", "\xff\xfe"},                                  // other invalid bytes pass
};

}  // namespace kavro::testing
