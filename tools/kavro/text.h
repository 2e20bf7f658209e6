// Small text helpers of the tool: wide strings to UTF-8, quoting for human output, link IDs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace kavro::tool {

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD, so the result is always valid UTF-8
// (ANSI text on Linux is UTF-8, and the JSON writer refuses anything else).
std::string Utf16ToUtf8(const platform::OLECHAR* text, size_t length);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// A path the library composed, as the Linux file system sees it: every backslash becomes "/".
// A web address (a scheme of two or more characters before a ":") is left as it is.
//   "/opt/help\\docs\\a.txt" -> "/opt/help/docs/a.txt"; "http://x/a\\b" -> unchanged
std::string NativePath(std::string_view path);

// Bytes that are not valid UTF-8 replaced by U+FFFD: for text from files that the JSON
// writer must accept.
std::string ValidUtf8(std::string_view text);

// The position of the first byte of `text` that does not begin a valid UTF-8 sequence.
std::optional<size_t> FirstInvalidUtf8(std::string_view text);

// "text" with C-style escapes for control characters and quotes, for one-line human output.
std::string Quote(std::string_view text);

// A decimal integer argument: optional sign and digits, nothing else, within 32 bits.
// "57" -> 57, "-7" -> -7, "057" -> 57, "0" -> 0, "5x" -> none, "" -> none, "4294967296" -> none.
std::optional<int32_t> ParseInteger(std::string_view text);

// The link ID whose key `text` is: the library files link N under the key that "%d" writes
// for N (no plus sign, no leading zeros) and never asks for key 0, so any other spelling of a
// [Links] key can never be reached.
// "57" -> 57, "-7" -> -7, "057" -> none, "+5" -> none, "0" -> none, "abc" -> none.
std::optional<int32_t> LinkIdOfKey(std::string_view text);

// A message box text as one line: the blank lines between its parts become single blanks.
// "(Link ID:  57)\n\n(Context ID: #T)\n\nInvalid link ID" -> "(Link ID:  57) (Context ID: #T) Invalid link ID"
std::string OneLine(std::string_view text);

}  // namespace kavro::tool
