// The fake's profile files: the scripted texts, read by the posix backend's own reader and copy
// steps.
#include "support/fake_platform_impl.h"

#include "base/case_fold.h"
#include "service/profile_copy.h"
#include "service/profile_reader.h"

namespace kavro::testing {

void CFakePlatform::SetProfileString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& value) {
    // Each must stay one entry of one line, or the text would say something else.
    const auto oneLine = [](const std::string& text) {
        return text.find_first_of("\r\n") == std::string::npos;
    };
    const std::string_view keyName = platform::ascii::Trim(key);
    if (!oneLine(section) || !oneLine(key) || !oneLine(value) ||
        key.find('=') != std::string::npos || (!keyName.empty() && keyName.front() == '[')) {
        ReportMisuse("SetProfileString cannot write [" + section + "] " + key + "=" + value +
                     " as one entry: give the file with SetProfileText");
        return;
    }
    Impl::ProfileFile& profile = m_impl->profiles[file];
    if (profile.givenWhole) {
        ReportMisuse("SetProfileString on " + file + ", which SetProfileText gave whole");
        return;
    }
    m_impl->AddParents(file);
    using platform::EqualNamesNoCase;
    using platform::ascii::Trim;
    auto named = std::find_if(profile.sections.begin(), profile.sections.end(),
                              [&](const Impl::ProfileFile::Section& s) {
                                  return EqualNamesNoCase(Trim(s.name), Trim(section));
                              });
    if (named == profile.sections.end())
        named = profile.sections.insert(profile.sections.end(), {section, {}});
    auto entry = std::find_if(named->entries.begin(), named->entries.end(),
                              [&](const std::pair<std::string, std::string>& e) {
                                  return EqualNamesNoCase(Trim(e.first), keyName);
                              });
    if (entry != named->entries.end())
        entry->second = value;
    else
        named->entries.emplace_back(key, value);

    // The entries of the section with the empty (or blank) name stand before the first section
    // line: a line "[]" would start a later section of that name, which is never read.
    std::string text;
    const auto writeEntries = [&text](const Impl::ProfileFile::Section& s) {
        for (const auto& [k, v] : s.entries) text += k + "=" + v + "\r\n";
    };
    for (const Impl::ProfileFile::Section& s : profile.sections)
        if (Trim(s.name).empty()) writeEntries(s);
    for (const Impl::ProfileFile::Section& s : profile.sections) {
        if (Trim(s.name).empty()) continue;
        text += "[" + s.name + "]\r\n";
        writeEntries(s);
    }
    profile.bytes = std::move(text);
}

void CFakePlatform::SetProfileText(const std::string& file, std::string_view bytes) {
    Impl::ProfileFile& profile = m_impl->profiles[file];
    profile.sections.clear();
    profile.givenWhole = true;
    profile.bytes.assign(bytes.data(), bytes.size());
    m_impl->AddParents(file);
}

std::string CFakePlatform::ProfileText(const std::string& file) const {
    auto found = m_impl->profiles.find(file);
    return found != m_impl->profiles.end() ? found->second.bytes : std::string();
}

DWORD CFakePlatform::GetPrivateProfileStringA(const char* appName, const char* keyName,
                                             const char* defaultText, char* buffer, DWORD size,
                                             const char* fileName) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("GetPrivateProfileStringA", [&] {
        return RenderText(appName) + ", " + RenderText(keyName) + ", " + RenderText(defaultText) +
               ", " + std::to_string(size) + ", " + RenderText(fileName);
    });
    if (buffer == nullptr || size == 0) return 0;
    // The posix backend's call on the scripted text: the same reader and the same copy steps.
    // A failed call reads as an unreadable file: the default, or the empty list.
    const Impl::ProfileFile* file = nullptr;
    if (!failed && fileName != nullptr && fileName[0] != '\0') {
        auto found = m_impl->profiles.find(m_impl->Resolve(fileName));
        if (found != m_impl->profiles.end()) file = &found->second;
    }
    std::string decoded;
    const std::string_view text =
        file != nullptr ? service::PrepareProfileText(file->bytes, decoded) : std::string_view();
    if (appName != nullptr && keyName != nullptr) {
        const auto value =
            file != nullptr ? service::FindProfileValue(text, appName, keyName) : std::nullopt;
        if (value) return service::CopyProfileValue(*value, buffer, size);
        return service::CopyProfileDefault(defaultText, buffer, size);
    }
    if (appName == nullptr)
        return service::CopyProfileList(service::ListProfileSections(text), buffer, size);
    return service::CopyProfileList(service::ListProfileKeys(text, appName), buffer, size);
}

}  // namespace kavro::testing
