// POSIX calls only (the parser itself uses nothing but the standard library).
//
// The registry file: the one machine-wide file that stands for the Windows registry, in the
// text format of the Windows registry editor's export. Format, point by point:
//   1. Encoding: UTF-16 with its byte-order mark (as the editor writes version 5 files), UTF-8
//      with or without one, or plain ANSI bytes. Lines end at LF, CR LF or CR.
//   2. The first line that is not blank is the header, "REGEDIT4" or "Windows Registry Editor
//      Version 5.00" (blanks at its ends ignored). A file with any other header holds nothing.
//   3. Blank lines and lines whose first non-blank character is ";" are ignored.
//   4. "[path]" starts a key: a root name (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT,
//      HKEY_CURRENT_USER, HKEY_USERS, HKEY_CURRENT_CONFIG, or their short forms HKLM, HKCR,
//      HKCU, HKU, HKCC), "\" and the subkey path. Making a key makes its parents too. Blanks
//      at the ends of the path and trailing backslashes are dropped. "[-path]" deletes the key
//      with all its subkeys; the lines up to the next key line then belong to no key.
//   5. In a key, a value line is a name, "=", and the data (blanks around the "=" allowed).
//      The name is "@" for the key's default (unnamed) value, or a quoted string.
//   6. Data forms and the bytes a read then returns (RegQueryValueExA's raw bytes):
//        "text"                  REG_SZ: the text's bytes and a NUL
//        dword:0000000a          REG_DWORD: 1 to 8 hex digits, as 4 little-endian bytes
//        hex:01,ff,...           REG_BINARY: the bytes as listed (none for "hex:")
//        hex(n):..               the type n (hex); in a version 5 file the bytes of types 1,
//                                2 and 7 (text) are UTF-16 and are converted to UTF-8, as an
//                                ANSI read converts them; in REGEDIT4 they are taken as they are
//        -                       deletes the value
//      A hex list may go on over further lines: a line that ends in "\" continues on the next,
//      whose leading blanks are skipped.
//   7. In quoted names and texts, \\ stands for \ and \" for "; a backslash before any other
//      character is kept as it is, together with that character.
//   8. Key paths and value names are matched without regard to the case of ASCII letters.
//      A later line for the same key or value adds to or replaces what an earlier one set, as
//      importing the file into the registry would.
//   9. A line that fits none of these forms (bad data, a value before any key) is skipped; the
//      rest of the file still counts.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace kavro::platform::posix {

struct RegistryValue {
    DWORD nType = 0;
    std::string strData;  // the raw bytes a read returns
};

// A line of the file that holds nothing, and why (for diagnosis: the reader itself skips it).
struct RegistryIssue {
    int nLine = 0;  // 1-based; 0 for the file as a whole
    std::string strText;
    std::string strReason;
};

class CRegistryFile {
public:
    // Parses the text of a registry file. False when its header is not one of the two; the
    // file then holds no key.
    bool Parse(std::string_view bytes);
    // The lines the last Parse or Load skipped, with the reason, in file order.
    const std::vector<RegistryIssue>& Issues() const { return m_issues; }
    // Reads and parses the file; false when it cannot be read (missing, not a regular file,
    // larger than kMaxConfigBytes: *problem then says which) or its header is wrong.
    bool Load(const std::string& path, std::string* problem = nullptr);
    // The parse of the file's current text, kept under the freshness rule of file_stamp.h: a
    // look-up (stat) and, when the file changed, a new read. An unreadable file reads as an
    // empty one (no keys); never null.
    static std::shared_ptr<const CRegistryFile> Current(const std::string& path);

    // `path` is a root name, optionally followed by "\" and a subkey path.
    bool HasKey(std::string_view path) const;
    // The value `name` ("" for the default value) of the key, or nothing.
    std::optional<RegistryValue> Value(std::string_view path, std::string_view name) const;
    // Every value of the key, by lower-case name; null when the key does not exist.
    const std::map<std::string, RegistryValue>* Values(std::string_view path) const;

    // The canonical form of a key path: long root name, lower case, no trailing backslashes.
    // Empty when the root is unknown.
    static std::string CanonicalPath(std::string_view path);

private:
    std::map<std::string, std::map<std::string, RegistryValue>> m_keys;
    std::vector<RegistryIssue> m_issues;
};

}  // namespace kavro::platform::posix
