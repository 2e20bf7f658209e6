// The contract of the profile read (GetPrivateProfileStringA) as data: each row is a whole
// file, a read of it and the exact result. The posix backend's test runs every row against the
// posix reader; the Windows backend's test runs the same rows under Wine against the system's
// own GetPrivateProfileStringA, so both readers agree row by row; and the recording fake's test
// runs them against the fake (tests/support), so the unit tests read databases as both do.
//
// A runner writes `bytes` to a fresh file, calls
//   GetPrivateProfileStringA(section, key, defaultText, buffer, bufferSize, file)
// and expects the buffer to hold `expected` followed by a NUL, and the result to be
// expected.size(). Every text is plain ASCII, so the rows do not depend on the ANSI code page.
//
// Only behaviour that both readers share is here; rules that the posix reader decides on its
// own (section lines without "]", blanks around a section name, letters beyond ASCII, ...) are
// tested in tests/service/profile_reader_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavro::testing {

struct ProfileContractRow {
    std::string_view bytes;
    const char* section;
    const char* key;
    const char* defaultText;
    uint32_t bufferSize;
    std::string_view expected;
    const char* reason;
};

namespace detail {
// A string literal as bytes, NULs inside it included.
template <size_t N>
constexpr std::string_view Bytes(const char (&text)[N]) {
    return std::string_view(text, N - 1);
}

// 262 characters in quotes: 258 times "a", then "bc". Read with 260 bytes, the quotes must
// go first and the cut come after, giving 258 times "a" and "b".
inline constexpr char kLongQuoted[] =
    "[L]\r\nk=\""
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "bc\"\r\n";
inline constexpr char kLongQuotedCut[] =
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "b";

// 300 digits, read with 260 bytes: the first 259.
inline constexpr char kLong[] =
    "[L]\nk="
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "\n";
inline constexpr char kLongCut[] =
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "01234567890123456789012345678901234567890123456789012345678";

// "[Links]\r\n57=abc\r\n" as UTF-16, little- and big-endian, each with its byte-order mark.
inline constexpr char kUtf16Le[] =
    "\xFF" "\xFE" "[\0" "L\0" "i\0" "n\0" "k\0" "s\0" "]\0" "\r\0" "\n\0" "5\0" "7\0" "=\0"
    "a\0" "b\0" "c\0" "\r\0" "\n\0";
inline constexpr char kUtf16Be[] =
    "\xFE" "\xFF" "\0" "[\0" "L\0" "i\0" "n\0" "k\0" "s\0" "]\0" "\r\0" "\n\0" "5\0" "7\0" "="
    "\0" "a\0" "b\0" "c\0" "\r\0" "\n";
}  // namespace detail

inline constexpr ProfileContractRow kProfileContract[] = {
    // bytes                                          section  key  default  size  expected
    {detail::Bytes("[Links]\n57=,WH,RF,0\n"), "Links", "57", "KeyNotFound!", 260, ",WH,RF,0",
     "LF line ends"},
    {detail::Bytes("[Links]\r\n57=,WH,RF,0\r\n"), "Links", "57", "KeyNotFound!", 260,
     ",WH,RF,0", "CR LF line ends: the CR is no part of the value"},
    {detail::Bytes("[Links]\r56=a\r57=b\r58=c\r"), "Links", "57", "KeyNotFound!", 260, "b",
     "CR alone ends a line"},
    {detail::Bytes("[Links]\r\n56=a\n57=b\r58=c\r\n"), "Links", "58", "KeyNotFound!", 260, "c",
     "mixed line ends in one file"},
    {detail::Bytes("[Links]\n57=last"), "Links", "57", "KeyNotFound!", 260, "last",
     "the last line needs no line end"},
    {detail::Bytes("\xEF\xBB\xBF[Links]\r\n57=abc\r\n"), "Links", "57", "KeyNotFound!", 260,
     "abc", "a UTF-8 byte-order mark is not part of the first line"},
    {detail::Bytes(detail::kUtf16Le), "Links", "57", "KeyNotFound!", 260, "abc",
     "UTF-16 little-endian with its byte-order mark"},
    {detail::Bytes(detail::kUtf16Be), "Links", "57", "KeyNotFound!", 260, "abc",
     "UTF-16 big-endian with its byte-order mark"},
    {detail::Bytes("[Links]\n57=x\n"), "LINKS", "57", "KeyNotFound!", 260, "x",
     "section names ignore case"},
    {detail::Bytes("[LinkNames]\nScanning=120\n"), "LinkNames", "scanning", "KeyNotFound!", 260,
     "120", "key names ignore case"},
    {detail::Bytes("[L]\n  57 \t=x\n"), "L", "57", "KeyNotFound!", 260, "x",
     "blanks and tabs around a key are not part of it"},
    {detail::Bytes("[L]\nmy key=1\n"), "L", "my key", "KeyNotFound!", 260, "1",
     "a blank inside a key is part of it"},
    {detail::Bytes("[L]\n57= \t a b \t \n"), "L", "57", "KeyNotFound!", 260, "a b",
     "blanks and tabs at the ends of a value go, inner ones stay"},
    {detail::Bytes("[L]\n57=\"a, b\"\n"), "L", "57", "KeyNotFound!", 260, "a, b",
     "enclosing double quotes are removed"},
    {detail::Bytes("[L]\n57='a, b'\n"), "L", "57", "KeyNotFound!", 260, "a, b",
     "enclosing single quotes are removed"},
    {detail::Bytes("[L]\n57=  \"x\"  \n"), "L", "57", "KeyNotFound!", 260, "x",
     "trimming comes before quote removal"},
    {detail::Bytes("[L]\n57=\" x \"\n"), "L", "57", "KeyNotFound!", 260, " x ",
     "blanks inside the quotes stay"},
    {detail::Bytes("[L]\n57=\"x'\n"), "L", "57", "KeyNotFound!", 260, "\"x'",
     "different marks at the ends are kept"},
    {detail::Bytes("[L]\n57=\"x\n"), "L", "57", "KeyNotFound!", 260, "\"x",
     "an opening mark alone is kept"},
    {detail::Bytes("[L]\n57=a \"b\"\n"), "L", "57", "KeyNotFound!", 260, "a \"b\"",
     "a mark at the end only is kept"},
    {detail::Bytes("[L]\n57=a=b\n"), "L", "57", "KeyNotFound!", 260, "a=b",
     "the value is everything after the first ="},
    {detail::Bytes("[L]\n57=\n"), "L", "57", "KeyNotFound!", 260, "",
     "an empty value is found, not the default"},
    {detail::Bytes("[L]\n56=x\n"), "L", "57", "KeyNotFound!", 260, "KeyNotFound!",
     "missing key: the default"},
    {detail::Bytes("[L]\n57=x\n"), "M", "57", "KeyNotFound!", 260, "KeyNotFound!",
     "missing section: the default"},
    {detail::Bytes("[L]\n[M]\n57=x\n"), "L", "57", "KeyNotFound!", 260, "KeyNotFound!",
     "a key of the next section is not in this one"},
    {detail::Bytes("57=x\n[L]\n58=y\n"), "L", "57", "KeyNotFound!", 260, "KeyNotFound!",
     "lines before the first section belong to none"},
    {detail::Bytes("a=1\n[L]\nb=2\n"), "", "a", "KeyNotFound!", 260, "1",
     "lines before the first section are the section with the empty name"},
    {detail::Bytes("a=1\n[L]\nb=2\n"), " ", "a", "KeyNotFound!", 260, "1",
     "... also when the name asked for is blanks"},
    {detail::Bytes(";x\na=1\n[L]\nb=2\n"), "", "a", "KeyNotFound!", 260, "1",
     "... and a ; line before them changes nothing"},
    {detail::Bytes("a=1\n[L]\nb=2\n"), "", "b", "KeyNotFound!", 260, "KeyNotFound!",
     "... whose body ends at the first section line"},
    {detail::Bytes("a=1\n[]\nb=2\n"), "", "b", "KeyNotFound!", 260, "KeyNotFound!",
     "a section line [] is a later section of the empty name"},
    {detail::Bytes("[]\nb=2\n"), "", "b", "KeyNotFound!", 260, "KeyNotFound!",
     "... even with no line before the first section"},
    {detail::Bytes("[L]\n;a=1\n"), "L", ";a", "KeyNotFound!", 260, "1",
     "a line starting with ; is an entry, its key starting with ;"},
    {detail::Bytes("[L]\n  ;a=1\n"), "L", ";a", "KeyNotFound!", 260, "1",
     "... also after blanks"},
    {detail::Bytes("[L]\n; k = 1\n"), "L", "; k", "KeyNotFound!", 260, "1",
     "... whose key keeps its inner blanks"},
    {detail::Bytes("[L]\n; k = 1\n"), "L", ";k", "KeyNotFound!", 260, "KeyNotFound!",
     "... which must then be asked for"},
    {detail::Bytes("[L]\n;=1\n"), "L", ";", "KeyNotFound!", 260, "1", "the key ; alone"},
    {detail::Bytes("[L]\n;57=x\n57=y\n"), "L", "57", "KeyNotFound!", 260, "y",
     "an entry ;57 is no entry 57"},
    {detail::Bytes("[L]\n;comment\na=1\n"), "L", ";comment", "KeyNotFound!", 260,
     "KeyNotFound!", "a ; line without = is no entry"},
    {detail::Bytes("[L]\n;[M]\na=1\n"), "M", "a", "KeyNotFound!", 260, "KeyNotFound!",
     "a ; line is never a section line"},
    {detail::Bytes("[L]\n;[M]\na=1\n"), "L", "a", "KeyNotFound!", 260, "1",
     "... so the entries after it stay in the section before it"},
    {detail::Bytes("[;L]\nk=1\n"), ";L", "k", "KeyNotFound!", 260, "1",
     "a section name may start with ;"},
    {detail::Bytes("[L]\na=1 ;c\n"), "L", "a", "KeyNotFound!", 260, "1 ;c",
     "a ; inside a value is part of it"},
    {detail::Bytes("[L]\n#a=1\n"), "L", "#a", "KeyNotFound!", 260, "1",
     "a line starting with # is an entry too"},
    {detail::Bytes(""), "L", "57", "KeyNotFound!", 260, "KeyNotFound!", "an empty file"},
    {detail::Bytes("[L]\n570=a\n5=b\n57=c\n"), "L", "57", "KeyNotFound!", 260, "c",
     "a key is matched whole, not as a prefix"},
    {detail::Bytes("[Links2]\n57=a\n[Links]\n57=b\n"), "Links", "57", "KeyNotFound!", 260, "b",
     "a section is matched whole, not as a prefix"},
    {detail::Bytes("[L]\n57=first\n57=second\n"), "L", "57", "KeyNotFound!", 260, "first",
     "the first of duplicate keys wins"},
    {detail::Bytes("[L]\na=1\n[M]\nx=0\n[L]\na=2\nb=3\n"), "L", "a", "KeyNotFound!", 260, "1",
     "the first of duplicate sections wins"},
    {detail::Bytes("[L]\na=1\n[M]\nx=0\n[L]\na=2\nb=3\n"), "L", "b", "KeyNotFound!", 260,
     "KeyNotFound!", "entries of a later section of the same name are not found"},
    {detail::Bytes("[L]\nfoo\nbar=1\n"), "L", "foo", "KeyNotFound!", 260, "KeyNotFound!",
     "a line without = is no entry"},
    {detail::Bytes("[L]\n57=ab\0cd\n"), "L", "57", "KeyNotFound!", 260, "ab",
     "a NUL ends the value"},
    {detail::Bytes(detail::kLong), "L", "k", "KeyNotFound!", 260, detail::kLongCut,
     "a long value is cut after its 259th character"},
    {detail::Bytes(detail::kLongQuoted), "L", "k", "KeyNotFound!", 260, detail::kLongQuotedCut,
     "quotes are removed before the cut"},
    {detail::Bytes("[L]\n57=abcdef\n"), "L", "57", "KeyNotFound!", 4, "abc",
     "a small buffer holds size - 1 characters"},
    {detail::Bytes("[L]\n"), "L", "57", "none  ", 260, "none",
     "trailing blanks of the default are dropped"},
    {detail::Bytes("[L]\n"), "L", "57", "KeyNotFound!", 5, "KeyN",
     "the default is cut to the buffer too"},
};

}  // namespace kavro::testing
