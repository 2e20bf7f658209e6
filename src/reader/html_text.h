// The text of help pages as the viewer and the topic's references read it: characters,
// character references and the paths of the archive. Standard library only.
//   DecodeEntities("caf&eacute; &#x41;")  -> "café A"
//   PercentDecoded("a%20b.htm")           -> "a b.htm"
//   Normalized("sub/./x/../a.htm")        -> "sub/a.htm"     Normalized("../a.htm") -> ""
#pragma once

#include <string>
#include <string_view>

namespace kavro::reader {

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// The value of a hexadecimal digit, -1 for any other character.
int HexValue(char c);

// `text` as UTF-8: as it is when it is UTF-8, else read as Windows-1252 (the ANSI code page of
// most help files written on Windows).
std::string AsUtf8(std::string_view text);

// `text` (UTF-8) with its character references decoded: "&#233;", "&#xE9;" (the ";" may be
// missing) and the named ones of HTML 4 followed by ";". A numeric reference to no character
// gives U+FFFD, one of 0x80-0x9F the Windows-1252 character, as browsers read them. Anything
// else stays as written.
std::string DecodeEntities(std::string_view text);

// `text` with its runs of blanks made one space and none at either end.
std::string Collapsed(std::string_view text);

std::string AsciiLowered(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);

// `text` with every "%XX" (two hexadecimal digits) decoded to its byte.
std::string PercentDecoded(std::string_view text);

// A "/"-separated path of the archive with its empty, "." and ".." parts taken out and no "/"
// at either end; "" when it climbs out of the archive or nothing is left.
std::string Normalized(std::string_view path);

}  // namespace kavro::reader
