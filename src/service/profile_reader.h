// Portable: standard library only (the posix backend and the Windows COM server both use it).
//
// The INI reader: finds one value, or lists the keys or sections, in the bytes of a profile
// file, reading them the way Windows' own profile functions (GetPrivateProfileStringA) do.
// The link databases and the device file are both read with it.
//
// Reading rules, point by point:
//   1. Encoding. A file that starts with the UTF-16 byte-order mark (FF FE little-endian,
//      FE FF big-endian) is decoded to UTF-8 first (an unpaired surrogate becomes U+FFFD).
//      A UTF-8 byte-order mark (EF BB BF) is skipped. Anything else is read as bytes, so
//      UTF-8 and ANSI text pass through unchanged.
//   2. Lines end at LF, CR LF or a lone CR.
//   3. Blanks and tabs at the start of every line are skipped.
//   4. A line that then starts with "[" and holds a "]" is a section line. The section name is
//      the text between the "[" and the last "]" of the line, without the blanks and tabs at
//      its ends; what follows the "]" is ignored. A "[" without a "]" on its line is no
//      section line (it is read as any other line).
//   5. A line that starts with ";" is no comment to Windows' reader: it is read as any other
//      line, so ";k=v" is the entry of the key ";k" (found when ";k" is asked for), and a
//      ";" line without "=" holds no entry by rule 6. Nor does ";" end a value.
//   6. Any other line holds an entry only if it has an "=": the key is the text before the
//      first "=" without the blanks and tabs at its end, the value the rest of the line.
//      A line without "=" is no entry: its text is never found as a key.
//   7. Lines before the first section line belong to a section with the empty name, which
//      comes before every other section: they are found when the section asked for is empty
//      (or blanks), and never under any named section. A section line "[]" is therefore a
//      later section of that name, never searched (rule 9).
//   8. Section and key names are compared without regard to case: ASCII letters, and the
//      letters of Latin-1, Latin Extended-A, Greek and Cyrillic in UTF-8 (Übersicht matches
//      übersicht), as base/case_fold.h lists them; other bytes must be equal. The names
//      asked for lose the blanks and tabs at their ends before the comparison; a key asked for
//      that holds "=" can match no entry. (Wine's reader folds ASCII letters only; Windows
//      folds every letter of the code page.) A reader of ANSI text in a code page other
//      than UTF-8 (the Windows COM server) passes its own comparison (NameEquality).
//   9. The first section of a name wins: when a name occurs twice, only the first section of
//      that name is searched, and entries of the later one are never found. Within the
//      section the first entry of a key wins.
//  10. The value loses the blanks and tabs at its start and end. Then, if it is at least two
//      characters long and begins and ends with the same quotation mark (" or '), both marks
//      are removed; blanks inside the marks stay.
//  11. A NUL byte ends the value: what follows it on the line is not part of the value (the
//      trimming and quote removal of rule 10 see the whole line, as a C string copy of
//      Windows' result would).
//  12. The value is returned whole. Cutting it to a buffer (259 characters and a NUL for the
//      library's reads) is the caller's step and comes after rule 10, so a quoted value of
//      300 characters loses its quotes and is then cut.
//
// Cost: a lookup makes no allocation per line. Section lines are found by jumping from one
// "[" to the next (memchr); a key by a scan of its section's lines from one line end to the
// next (memchr), where a line is passed over by the byte after the key's length and the key's
// own bytes before it is parsed as an entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::service {

// Whether two section or key names are the same name (rule 8); names of different lengths in
// bytes never are (the scans rely on it). Null: the folding of base/case_fold.h, for
// UTF-8 text.
using NameEquality = bool (*)(std::string_view a, std::string_view b);

// The text of a profile file as the rules read it: the UTF-8 byte-order mark is dropped and a
// UTF-16 file is decoded into `storage`. The view points into `bytes` or into `storage`.
std::string_view PrepareProfileText(std::string_view bytes, std::string& storage);

// The value of `key` in the first section named `section`, by the rules above, or nothing
// when the section or the key is missing. The view points into `text`.
//   FindProfileValue("[Links]\r\n57 = \"a,WH\" \r\n", "links", "57")   -> a,WH
std::optional<std::string_view> FindProfileValue(std::string_view text,
                                                 std::string_view section,
                                                 std::string_view key,
                                                 NameEquality equal = nullptr);

// The value of an entry from the raw rest of its line after the "=" (rules 10 and 11). The
// view points into `raw`.
//   FinishProfileValue(" 'a b' ") -> a b
std::string_view FinishProfileValue(std::string_view raw);

// The keys of the entries of the first section named `section`, in file order (a key that
// occurs twice is listed twice); empty when the section is missing.
std::vector<std::string> ListProfileKeys(std::string_view text, std::string_view section,
                                         NameEquality equal = nullptr);

// The names of the sections, in file order, each name once (the first spelling).
std::vector<std::string> ListProfileSections(std::string_view text,
                                             NameEquality equal = nullptr);

// Reads the whole file at `path` (a path of the local file system) into `bytes`. False, with
// `bytes` empty, when it is no regular file (a FIFO or a device is never waited for: it is
// opened without blocking and refused, or not opened at all), cannot be opened or read, or
// holds more than kMaxProfileBytes (base/file_limits.h, the limit of the posix backend's
// profile reads); *tooLarge (when given) tells that last case.
bool ReadProfileFile(const std::string& path, std::string& bytes, bool* tooLarge = nullptr);

}  // namespace kavro::service
