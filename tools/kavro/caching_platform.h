// The caching platform: `check` reads every database file once for the whole run.
//
// The first read of a file parses all of it; every later read of any section and key of that
// file is answered from memory, with the result the real profile read gives (value or default
// text, cut to the buffer, the count returned). A run over n links thus costs one parse of each
// database plus n map look-ups, and every link is checked against the same version of the file.
//
// The posix layer keeps recent parses too, but it cannot stand in for this one: it looks the
// file up again for every read, it keeps no parse of a file changed within its just-changed
// window (20 ms, two seconds on a whole-second file system), so a database saved just before a
// check would be scanned once per link, and it reads the file anew to list sections or keys,
// which `check`, `list` and the completions take from this index. With reads handed on to the
// layer, `kavro check` of 20,000 links took a fifth longer.
//
// Only absolute paths are cached: a relative name depends on the current directory, which the
// library itself changes while it works (WinHelp and HTML Help links). Calls that list sections
// or keys (a null section or key) are handed on unchanged.
//
// The device-information service is answered from memory in the same way: a check asks the
// same few questions for every link, and each of them would otherwise cost the library a
// client, a look-up of the device file and the conversions of its texts. The first answer to
// each question (device, key) is kept, status and text, and every later one is a copy of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/com.h"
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

class CCachingPlatform : public CForwardingPlatform {
public:
    explicit CCachingPlatform(platform::IPlatform& inner) : CForwardingPlatform(inner) {}
    ~CCachingPlatform() override;
    CCachingPlatform(const CCachingPlatform&) = delete;
    CCachingPlatform& operator=(const CCachingPlatform&) = delete;

    // The parsed file for a database path as the library composes it (backslashes allowed);
    // null when it cannot be read. Parsed on first use, like a read.
    const CProfileIndex* File(const std::string& fileName);
    int FilesParsed() const { return m_nParsed; }
    int ServiceQuestionsAsked() const { return m_nAsked; }  // that reached the real service

    platform::DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                             const char* defaultText, char* buffer,
                                             platform::DWORD size,
                                             const char* fileName) override;
    platform::HRESULT CoCreateInstance(const platform::Guid& clsid, void* outer,
                                       platform::DWORD classContext, const platform::Guid& iid,
                                       void** object) override;

    // For the caching service objects (caching_platform.cpp).
    struct Answer {
        platform::HRESULT hr = 0;
        bool bHasText = false;
        std::u16string text;
    };
    platform::HRESULT Ask(platform::BSTR deviceId, platform::BSTR key, platform::BSTR* pValue);
    platform::HRESULT AskCurrentDevice(platform::BSTR* pText);

private:
    platform::HRESULT RealService(platform::IDeviceInfoService** service);
    platform::HRESULT Hand(const Answer& answer, platform::BSTR* out);

    // The service object behind every cached one, made on the first question.
    platform::IDeviceInfoService* m_pService = nullptr;
    bool m_bServiceTried = false;
    platform::HRESULT m_hrService = 0;
    std::unordered_map<std::u16string, Answer> m_answers;  // by device, NUL, key
    std::optional<Answer> m_currentDevice;
    int m_nAsked = 0;

    // Unparsed files are kept as null entries, so a missing file is also tried only once.
    std::unordered_map<std::string, std::unique_ptr<CProfileIndex>> m_files;
    int m_nParsed = 0;
};

// The local path the posix layer touches for a path the library composed: each backslash
// becomes "/".
std::string LocalPath(std::string_view libraryPath);

}  // namespace kavro::tool
