// POSIX calls only.
//
// Reading compiled help files with chmlib (see chm_archive.h).
#include "platform/posix/chm_archive.h"
#include "platform/posix/fd.h"
#include "platform/posix/syscall_table.h"

#include <chm_lib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace kavro::platform::posix::chm {

namespace {

// The compiler's tables are small; a larger one is damage, not data.
constexpr uint64_t kTableLimit = 16u << 20;

// Takes no bounds check of its own: the caller must know that `at + 4` is within the bytes. Each
// byte goes through unsigned char first, since a plain char of 0x80 or more could be negative and
// its sign would spread over the upper bits.
uint32_t ReadDword(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Needs `at + 2` within the bytes; SystemRecordText checks four at once, for its code and its
// length.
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
    // The size test comes first because `name[1]` is read next; it also leaves out the root "/"
    // itself.
    return name.size() > 1 && name.front() == '/' && name[1] != '#' && name[1] != '$' &&
           name.back() != '/';
}

// Folds ASCII letters only and leaves other bytes as they are, whatever the locale. The index
// built by Open and the names given to FindEntry must go through this same folding, or the binary
// search misses entries.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// chmlib's description of one of our entries, for chm_retrieve_object (which reads the
// start, length and section only).
chmUnitInfo UnitInfo(const DirectoryEntry& entry) {
    chmUnitInfo info{};
    info.start = entry.nStart;
    info.length = entry.nLength;
    info.space = static_cast<int>(entry.nSection);
    // A longer name is cut to fit chmlib's fixed path array, which has one byte more than
    // CHM_MAX_PATHLEN; the zeroed struct supplies the closing NUL.
    const size_t length = std::min<size_t>(entry.strName.size(), CHM_MAX_PATHLEN);
    std::memcpy(info.path, entry.strName.data(), length);
    return info;
}

}  // namespace

std::optional<std::string> DefaultTopicText(std::string_view system) {
    return SystemRecordText(system, 2);
}

std::optional<std::string> SystemRecordText(std::string_view system, uint16_t wanted) {
    // The version DWORD, then records.
    size_t at = 4;
    // `at` never passes the end, and fewer than four bytes left over end the walk. With code 2 and
    // length 10 at offset 4, the text is taken from offsets 8 to 17 and the next record would
    // start at 18.
    while (at + 4 <= system.size()) {
        const uint16_t code = ReadWord(system, at);
        const uint16_t length = ReadWord(system, at + 2);
        at += 4;
        // Written as a subtraction from the size, which cannot wrap because `at` is within it. A
        // record that claims more bytes than remain ends the search, even when it is the wanted
        // one.
        if (length > system.size() - at) return std::nullopt;
        if (code == wanted) {
            const std::string_view text = UpToNul(system.substr(at, length));
            // The first record with the code decides: when its text is empty, later ones are not
            // tried.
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
    // The stored count is cut to the bytes really there, so the loop needs no other bounds check.
    // A count of 16 gives pairs at offsets 4 and 12; a partial pair at the end is ignored.
    if (count > ivb.size() - 4) count = ivb.size() - 4;
    for (size_t at = 4; at + 8 <= 4 + count; at += 8) {
        if (ReadDword(ivb, at) != number) continue;
        const uint32_t offset = ReadDword(ivb, at + 4);
        // Must come before the substr, which throws when the offset is past the end.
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
    // The split is at the first "#" and comes before the slashes are turned, so a backslash inside
    // the fragment stays as it is.
    const size_t hash = path.find('#');
    if (hash != std::string::npos) {
        topic.strFragment = path.substr(hash + 1);
        path.resize(hash);
    }
    for (char& c : path)
        if (c == '\\') c = '/';
    // A text with no path, such as "" or "#pins", names no topic. Otherwise any run of leading
    // slashes becomes a single one, the form in which `find` expects names.
    const size_t lead = path.find_first_not_of('/');
    if (lead == std::string::npos) return std::nullopt;
    path = "/" + path.substr(lead);
    // Each "/" starts a candidate, the longest first; without trailing parts, the first only.
    for (size_t at = 0; at != std::string::npos; at = path.find('/', at + 1)) {
        // With trailing parts, "/tmp/x/proj/calib.htm" is tried whole, then as
        // "/x/proj/calib.htm", "/proj/calib.htm" and "/calib.htm"; the first that `find` knows
        // wins.
        if (auto entry = find(path.substr(at))) {
            topic.strEntry = std::move(*entry);
            return topic;
        }
        if (!trailingParts) break;
    }
    return std::nullopt;
}

// Loops until the whole length is read, since pread may return less than asked. On false the
// buffer may be partly filled.
bool CFdSource::ReadAt(uint64_t offset, void* buffer, size_t length) {
    auto* bytes = static_cast<char*>(buffer);
    while (length > 0) {
        // Past this limit the cast to off_t below would not keep the value.
        if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const ssize_t got =
            syscalls::Table().pread(m_fd, bytes, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the file before the length was met, as when the file shrank after its
        // size was taken; it counts as a failure.
        if (got <= 0) return false;
        bytes += got;
        length -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

CChmArchive::~CChmArchive() { Close(); }

void CChmArchive::Close() {
    if (m_pFile != nullptr) ::chm_close(m_pFile);
    m_pFile = nullptr;
    m_directory = Directory();
    m_byName.clear();
    m_failure = FormatError::kNone;
    m_strReason.clear();
}

// Close comes first because it also clears the failure and the reason, which are then set for the
// caller to read.
bool CChmArchive::Refuse(FormatError failure, std::string reason) {
    Close();
    m_failure = failure;
    m_strReason = std::move(reason);
    return false;
}

bool CChmArchive::Open(int fd) {
    Close();
    struct stat info {};
    if (syscalls::Table().fstat(fd, &info) != 0)
        return Refuse(FormatError::kUnreadable, std::string("the compiled help file cannot be "
                                                            "read: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return Refuse(FormatError::kUnreadable, "the compiled help file is not a regular file");
    CFdSource source(fd, static_cast<uint64_t>(info.st_size));
    // Our reader must accept the container before chmlib sees the file; every failure on the way
    // leaves the archive closed, with no entries.
    ReadResult read = ReadDirectory(source);
    if (read.error != FormatError::kNone) return Refuse(read.error, std::move(read.strReason));

    // chmlib reads the same file (the descriptor's, whatever its path now names).
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    m_pFile = ::chm_open(self.c_str());
    if (m_pFile == nullptr)
        return Refuse(FormatError::kCorrupt,
                      "corrupt compiled help file: chmlib cannot open it");
    m_directory = std::move(read.directory);
    m_byName.reserve(m_directory.entries.size());
    for (size_t i = 0; i < m_directory.entries.size(); ++i)
        m_byName.emplace_back(Folded(m_directory.entries[i].strName), i);
    // Pairs sort by folded name, then by index, so names that differ only in case stand together
    // in directory order. FindEntry relies on both.
    std::sort(m_byName.begin(), m_byName.end());
    return true;
}

bool CChmArchive::Open(const std::string& path) {
    const CFd fd(
        syscalls::Table().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
    if (!fd.Valid())
        return Refuse(FormatError::kUnreadable, "the compiled help file cannot be opened: " +
                                                    std::string(std::strerror(errno)));
    // chmlib opens the file for itself during this call, so the archive stays usable after the
    // descriptor here is gone.
    return Open(fd.Get());
}

// Walks the run of equal folded names. With "/A.htm" listed before "/a.htm", asking for "/a.htm"
// gives the second, and "/A.HTM" gives the first. The pointer leads into m_directory and is good
// only until the next Close or Open.
const DirectoryEntry* CChmArchive::FindEntry(std::string_view name) const {
    const std::string folded = Folded(name);
    auto it = std::lower_bound(m_byName.begin(), m_byName.end(), folded,
                               [](const auto& held, const std::string& wanted) {
                                   return held.first < wanted;
                               });
    const DirectoryEntry* found = nullptr;
    for (; it != m_byName.end() && it->first == folded; ++it) {
        const DirectoryEntry& entry = m_directory.entries[it->second];
        if (entry.strName == name) return &entry;
        if (found == nullptr) found = &entry;
    }
    return found;
}

std::optional<std::string> CChmArchive::FindTopicEntry(std::string_view name) {
    if (m_pFile == nullptr || !IsTopicName(name)) return std::nullopt;
    const DirectoryEntry* entry = FindEntry(name);
    if (entry == nullptr || !IsTopicName(entry->strName)) return std::nullopt;
    return entry->strName;
}

std::optional<std::string> CChmArchive::ReadObject(const char* name, uint64_t limit) {
    if (m_pFile == nullptr) return std::nullopt;
    const DirectoryEntry* entry = FindEntry(name);
    // The limit is tested before the buffer is allocated, so a damaged length cannot ask for a
    // huge one.
    if (entry == nullptr || entry->nLength > limit) return std::nullopt;
    std::string bytes(static_cast<size_t>(entry->nLength), '\0');
    // An empty object is a success with an empty string, unlike the null result of a missing one.
    if (bytes.empty()) return bytes;
    chmUnitInfo info = UnitInfo(*entry);
    const LONGINT64 got = ::chm_retrieve_object(
        m_pFile, &info, reinterpret_cast<unsigned char*>(bytes.data()), 0,
        static_cast<LONGINT64>(entry->nLength));
    // A short read is refused whole, so the parsers never see a truncated table as if it were
    // complete.
    if (got != static_cast<LONGINT64>(entry->nLength)) return std::nullopt;
    return bytes;
}

// Lookups go through FindTopicEntry, so a text that names a table or a folder gives no topic.
std::optional<Topic> CChmArchive::TopicFromText(std::string_view text, bool trailingParts) {
    return ResolveTopicText(
        text, [this](const std::string& name) { return FindTopicEntry(name); }, trailingParts);
}

std::optional<std::string> CChmArchive::SystemText(uint16_t code) {
    const auto system = ReadObject("/#SYSTEM", kTableLimit);
    if (!system) return std::nullopt;
    return SystemRecordText(*system, code);
}

std::optional<Topic> CChmArchive::DefaultTopic() {
    const auto system = ReadObject("/#SYSTEM", kTableLimit);
    if (!system) return std::nullopt;
    const auto text = DefaultTopicText(*system);
    if (!text) return std::nullopt;
    // The text must name the entry by its whole path here; trailing parts are tried only for the
    // context map.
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

// A stop by the visitor and a closed archive both give false, so a visitor that stops on purpose
// must keep its own note of it, as ShowOrUnpack does with `tooMany`.
bool CChmArchive::ForEachTopicEntry(const std::function<bool(const Entry&)>& visit) {
    if (m_pFile == nullptr) return false;
    for (const DirectoryEntry& listed : m_directory.entries) {
        if (!IsTopicName(listed.strName)) continue;
        Entry entry;
        entry.strPath = listed.strName;
        entry.nLength = listed.nLength;
        entry.nStart = listed.nStart;
        entry.nSpace = static_cast<int>(listed.nSection);
        if (!visit(entry)) return false;
    }
    return true;
}

// Works from the start, length and section carried in `entry`, without looking the name up again,
// so the entry must come from this archive's own walk. An empty entry succeeds without a call to
// `sink`.
bool CChmArchive::Extract(const Entry& entry,
                          const std::function<bool(const char*, size_t)>& sink) {
    if (m_pFile == nullptr) return false;
    DirectoryEntry listed;
    listed.strName = entry.strPath;
    listed.nSection = static_cast<uint32_t>(entry.nSpace);
    listed.nStart = entry.nStart;
    listed.nLength = entry.nLength;
    chmUnitInfo info = UnitInfo(listed);
    std::vector<unsigned char> buffer(64 * 1024);
    uint64_t done = 0;
    while (done < entry.nLength) {
        // An entry of 150000 bytes is asked for as 65536, 65536 and 18928.
        const uint64_t want = entry.nLength - done < buffer.size() ? entry.nLength - done
                                                                   : buffer.size();
        const LONGINT64 got = ::chm_retrieve_object(m_pFile, &info, buffer.data(),
                                                    static_cast<LONGUINT64>(done),
                                                    static_cast<LONGINT64>(want));
        // No progress counts as damage, which also keeps the loop from running for ever; a shorter
        // piece than asked is accepted and the next starts after it.
        if (got <= 0) return false;
        // The buffer is reused for the next piece, so the sink must use or copy the bytes before
        // it returns. Its refusal looks the same to the caller as a failed read; WriteEntry tells
        // them apart with `writeFailed`.
        if (!sink(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got)))
            return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace kavro::platform::posix::chm
