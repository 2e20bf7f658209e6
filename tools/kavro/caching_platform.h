// The caching platform: `check` reads every database file once for the whole run.
//
// The first read of a file parses all of it; every later read of any section and key of that
// file is answered from memory, with the result the real profile read gives (value or default
// text, cut to the buffer, the count returned). A run over n links thus costs one parse of each
// database plus n map look-ups, where reading the file anew for every look-up would cost n
// scans of a file that itself grows with n.
//
// Only absolute paths are cached: a relative name depends on the current directory, which the
// library itself changes while it works (WinHelp and HTML Help links). Calls that list sections
// or keys (a null section or key) are handed on unchanged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "forwarding_platform.h"

namespace kavro::tool {

// One profile file, parsed by the INI reader's rules into maps.
class CProfileIndex {
public:
    // Parses `bytes` (the file's contents, byte-order marks and UTF-16 as the reader takes them).
    explicit CProfileIndex(std::string_view bytes);

    // What the reader's FindProfileValue gives for this file.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
    // The section names in file order (first spelling), and the distinct keys of the first
    // section of a name in file order (first spelling).
    const std::vector<std::string>& Sections() const { return m_sections; }
    std::vector<std::string> Keys(std::string_view section) const;

private:
    struct Section {
        std::vector<std::string> keys;                         // first spellings, file order
        std::unordered_map<std::string, std::string> values;   // by folded key
    };
    std::vector<std::string> m_sections;
    std::unordered_map<std::string, Section> m_bySection;  // by folded name
};

class CachingPlatform : public ForwardingPlatform {
public:
    explicit CachingPlatform(platform::IPlatform& inner) : ForwardingPlatform(inner) {}

    // The parsed file for a database path as the library composes it (backslashes allowed);
    // null when it cannot be read. Parsed on first use, like a read.
    const CProfileIndex* File(const std::string& fileName);
    int FilesParsed() const { return m_nParsed; }

    platform::DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                             const char* defaultText, char* buffer,
                                             platform::DWORD size,
                                             const char* fileName) override;

private:
    // Unparsed files are kept as null entries, so a missing file is also tried only once.
    std::unordered_map<std::string, std::unique_ptr<CProfileIndex>> m_files;
    int m_nParsed = 0;
};

// The local path the posix layer touches for a path the library composed: each backslash
// becomes "/".
std::string LocalPath(std::string_view libraryPath);

}  // namespace kavro::tool
