// lint: the problems of a link database file that a reader passes over without a word, found
// in its text, line by line, by the rules the INI reader and the record reader follow.
//
//   std::vector<LintFinding> f = LintDatabase("[Link]\n57=,WH,RF,0\n", {});
//   // f[0] = {1, "section", "unknown section [Link] (did you mean [Links]?): ..."}
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::tool {

struct LintFinding {
    int line = 0;      // 1-based; 0 for the file as a whole
    std::string kind;  // encoding, syntax, section, key, name, record, macro, products
    std::string text;  // one line for people (the file's own text quoted, controls escaped)
};

// The findings for the text of one database file, in line order. `otherLinks` holds the link
// IDs that the sibling databases (primary or product) define: a [LinkNames] entry naming one
// of them names a link.
// `devices` are the devices whose help folder holds the file (from the device file), for the
// findings that depend on them (a TE link of another maker's device).
std::vector<LintFinding> LintDatabase(std::string_view bytes, const std::set<int32_t>& otherLinks,
                                      const std::vector<std::string>& devices = {});

// What a file given to lint is, and so which rules it is read by. By its text first: a first
// line "REGEDIT4" or "Windows Registry Editor Version 5.00" is a registry file; then by name:
// ".reg" is a registry file, zvqkav10.kdb and zvokav08.* are link databases; then by its
// sections and keys: [Service], [*], [#...] sections (or names nearest [Service]), "$...$"
// keys, CurrentDevice and service keys written without their dollar signs count for a device
// file, other sections (nearest [Links], [LinkNames], [Products]) and records for a link
// database; the larger count wins, a tie goes to a device file whose name says "device", and
// anything else is a link database.
enum class FileKind { kDatabase, kDeviceFile, kRegistryFile };
FileKind DetectFileKind(std::string_view bytes, const std::string& path);
const char* FileKindName(FileKind kind);  // "link database", "device file", "registry file"

// The findings for a device file: unknown and misspelt sections ([Servce], a device without
// its '#') and keys (with the nearest known one), service keys without their dollar signs,
// duplicates, lines without '=', CurrentDevice with a leading '#' or outside [Service],
// folder values that are no absolute path of this machine.
std::vector<LintFinding> LintDeviceFile(std::string_view bytes);

// The findings for a registry file: a wrong header, the lines the reader ignores and why,
// unknown or misspelt keys under the vendor's key ([...\Kavro\Posx], with the nearest known
// one) and keys of the settings under another root than HKEY_LOCAL_MACHINE, unknown values of
// the two Kavro keys (or one under the wrong key), a Debug that is no dword, a DeviceInfo or
// MessageLog written the Windows way or relative.
std::vector<LintFinding> LintRegistryFile(std::string_view bytes);

// Why a path as a setting or the device file writes it is not a path of this machine, or
// empty: a drive letter ("C:\\ProgramData\\devices.ini", which becomes the relative
// "C:/ProgramData/devices.ini") or a relative path, which is taken relative to the folder of
// whoever reads it. Backslashes alone are no fault: the posix layer reads them as "/".
std::string NotALocalPath(std::string_view value);

// The link IDs that the [Links] section of a database text defines (first section, reachable
// keys only).
std::set<int32_t> LinkIdsOf(std::string_view bytes);

// The line of each entry that the reader finds, by section and key (both folded to small
// letters): the first section of a name, the first entry of a key.
std::map<std::pair<std::string, std::string>, int> EntryLines(std::string_view bytes);

// The known macro names, in the order the library tests them.
const std::vector<std::string>& MacroNameList();

// The known name nearest to `name` (edit distance, capitals counting as a small difference).
//   NearestName("HelpDir", MacroNameList()) -> "helpdir"
std::string NearestName(std::string_view name, const std::vector<std::string>& known);

}  // namespace kavro::tool
