// POSIX calls only.
//
// Reading compiled help files with chmlib (see chm_archive.h).
#include "platform/posix/chm_archive.h"

#include <chm_lib.h>

#include <cstring>
#include <vector>

namespace kavro::platform::posix::chm {

namespace {

// The compiler's tables are small; a larger one is damage, not data.
constexpr uint64_t kTableLimit = 16u << 20;

uint32_t ReadDword(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

uint16_t ReadWord(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// A text up to its NUL (or the end of the bytes).
std::string_view UpToNul(std::string_view bytes) {
    const size_t nul = bytes.find('\0');
    return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

// A topic entry's name: "/" first, not one of the compiler's tables, not a folder.
bool IsTopicName(std::string_view name) {
    return name.size() > 1 && name.front() == '/' && name[1] != '#' && name[1] != '$' &&
           name.back() != '/';
}

struct WalkContext {
    const std::function<bool(const Entry&)>* visit;
    bool bStopped = false;
};

int VisitEntry(chmFile* /*file*/, chmUnitInfo* info, void* context) {
    auto* walk = static_cast<WalkContext*>(context);
    if (!IsTopicName(info->path)) return CHM_ENUMERATOR_CONTINUE;
    Entry entry;
    entry.strPath = info->path;
    entry.nLength = info->length;
    entry.nStart = info->start;
    entry.nSpace = info->space;
    if (!(*walk->visit)(entry)) {
        walk->bStopped = true;
        return CHM_ENUMERATOR_SUCCESS;
    }
    return CHM_ENUMERATOR_CONTINUE;
}

}  // namespace

std::optional<std::string> DefaultTopicText(std::string_view system) {
    // The version DWORD, then records.
    size_t at = 4;
    while (at + 4 <= system.size()) {
        const uint16_t code = ReadWord(system, at);
        const uint16_t length = ReadWord(system, at + 2);
        at += 4;
        if (length > system.size() - at) return std::nullopt;
        if (code == 2) {
            const std::string_view text = UpToNul(system.substr(at, length));
            if (text.empty()) return std::nullopt;
            return std::string(text);
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<std::string> ContextText(std::string_view ivb, std::string_view strings,
                                       uint32_t number) {
    if (ivb.size() < 4) return std::nullopt;
    uint64_t count = ReadDword(ivb, 0);
    if (count > ivb.size() - 4) count = ivb.size() - 4;
    for (size_t at = 4; at + 8 <= 4 + count; at += 8) {
        if (ReadDword(ivb, at) != number) continue;
        const uint32_t offset = ReadDword(ivb, at + 4);
        if (offset >= strings.size()) return std::nullopt;
        const std::string_view text = UpToNul(strings.substr(offset));
        if (text.empty()) return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

using EntryFinder = std::function<std::optional<std::string>(const std::string&)>;
std::optional<Topic> ResolveTopicText(std::string_view text, const EntryFinder& find,
                                      bool trailingParts) {
    std::string path(text);
    Topic topic;
    const size_t hash = path.find('#');
    if (hash != std::string::npos) {
        topic.strFragment = path.substr(hash + 1);
        path.resize(hash);
    }
    for (char& c : path)
        if (c == '\\') c = '/';
    const size_t lead = path.find_first_not_of('/');
    if (lead == std::string::npos) return std::nullopt;
    path = "/" + path.substr(lead);
    // Each "/" starts a candidate, the longest first; without trailing parts, the first only.
    for (size_t at = 0; at != std::string::npos; at = path.find('/', at + 1)) {
        if (auto entry = find(path.substr(at))) {
            topic.strEntry = std::move(*entry);
            return topic;
        }
        if (!trailingParts) break;
    }
    return std::nullopt;
}

CChmArchive::~CChmArchive() {
    if (m_pFile != nullptr) ::chm_close(m_pFile);
}

bool CChmArchive::Open(const std::string& path) {
    if (m_pFile != nullptr) ::chm_close(m_pFile);
    m_pFile = ::chm_open(path.c_str());
    return m_pFile != nullptr;
}

std::optional<std::string> CChmArchive::FindTopicEntry(std::string_view name) {
    if (m_pFile == nullptr || name.size() > CHM_MAX_PATHLEN) return std::nullopt;
    const std::string wanted(name);
    if (!IsTopicName(wanted)) return std::nullopt;
    chmUnitInfo info{};
    if (::chm_resolve_object(m_pFile, wanted.c_str(), &info) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    if (!IsTopicName(info.path)) return std::nullopt;
    return std::string(info.path);
}

std::optional<std::string> CChmArchive::ReadObject(const char* name, uint64_t limit) {
    if (m_pFile == nullptr) return std::nullopt;
    chmUnitInfo info{};
    if (::chm_resolve_object(m_pFile, name, &info) != CHM_RESOLVE_SUCCESS) return std::nullopt;
    if (info.length > limit) return std::nullopt;
    std::string bytes(static_cast<size_t>(info.length), '\0');
    if (bytes.empty()) return bytes;
    const LONGINT64 got = ::chm_retrieve_object(
        m_pFile, &info, reinterpret_cast<unsigned char*>(bytes.data()), 0,
        static_cast<LONGINT64>(info.length));
    if (got != static_cast<LONGINT64>(info.length)) return std::nullopt;
    return bytes;
}

std::optional<Topic> CChmArchive::TopicFromText(std::string_view text, bool trailingParts) {
    return ResolveTopicText(
        text, [this](const std::string& name) { return FindTopicEntry(name); }, trailingParts);
}

std::optional<Topic> CChmArchive::DefaultTopic() {
    const auto system = ReadObject("/#SYSTEM", kTableLimit);
    if (!system) return std::nullopt;
    const auto text = DefaultTopicText(*system);
    if (!text) return std::nullopt;
    return TopicFromText(*text, false);
}

std::optional<Topic> CChmArchive::ContextTopic(uint32_t number) {
    const auto ivb = ReadObject("/#IVB", kTableLimit);
    if (!ivb) return std::nullopt;
    const auto strings = ReadObject("/#STRINGS", kTableLimit);
    if (!strings) return std::nullopt;
    const auto text = ContextText(*ivb, *strings, number);
    if (!text) return std::nullopt;
    return TopicFromText(*text, true);
}

bool CChmArchive::ForEachTopicEntry(const std::function<bool(const Entry&)>& visit) {
    if (m_pFile == nullptr) return false;
    WalkContext walk{&visit};
    const int done = ::chm_enumerate(m_pFile, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
                                     &VisitEntry, &walk);
    return done != 0 && !walk.bStopped;
}

bool CChmArchive::Extract(const Entry& entry,
                          const std::function<bool(const char*, size_t)>& sink) {
    if (m_pFile == nullptr) return false;
    chmUnitInfo info{};
    info.start = entry.nStart;
    info.length = entry.nLength;
    info.space = entry.nSpace;
    std::strncpy(info.path, entry.strPath.c_str(), CHM_MAX_PATHLEN);
    std::vector<unsigned char> buffer(64 * 1024);
    uint64_t done = 0;
    while (done < entry.nLength) {
        const uint64_t want = entry.nLength - done < buffer.size() ? entry.nLength - done
                                                                   : buffer.size();
        const LONGINT64 got = ::chm_retrieve_object(m_pFile, &info, buffer.data(),
                                                    static_cast<LONGUINT64>(done),
                                                    static_cast<LONGINT64>(want));
        if (got <= 0) return false;
        if (!sink(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got)))
            return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace kavro::platform::posix::chm
