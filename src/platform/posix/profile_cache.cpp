// POSIX calls only.
//
// The profile cache (see profile_cache.h). A file read for the first time, or read again after
// it changed, is read and searched exactly as without a cache, and its bytes are kept. The
// first read answered from the kept bytes indexes them: where the first section of each name
// lies and, once per section on its first use, the line of the first entry of each key.
#include "platform/posix/profile_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"
#include "platform/case_fold.h"
#include "service/profile_reader.h"

namespace kavro::platform::posix {

namespace {

// Windows keeps a handful of files parsed; the link databases of a suite and the device file fit.
constexpr size_t kMaxFiles = 8;
constexpr size_t kMaxBytes = size_t{64} << 20;
// A kernel that stamps files from a coarse clock can give two changes within one tick the same
// times. Two ticks of a 100 Hz clock: a file changed more recently than that is not kept.
constexpr int64_t kRacyWindowNs = 20'000'000;

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Stamp StampOf(const struct stat& info) {
    Stamp stamp;
    stamp.dev = info.st_dev;
    stamp.ino = info.st_ino;
    stamp.size = info.st_size;
    stamp.mtime = info.st_mtim;
    stamp.ctime = info.st_ctim;
    return stamp;
}

int64_t Nanos(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool Racy(const Stamp& stamp) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    const int64_t newest = std::max(Nanos(stamp.mtime), Nanos(stamp.ctime));
    // A change time ahead of the clock (the clock was set back) is as untrustworthy.
    return Nanos(now) - newest < kRacyWindowNs;
}

using kavro::platform::ascii::IsBlank;
using kavro::platform::FoldedName;
using kavro::platform::ascii::Trim;

// Lines end at LF, CR or CR LF, as the reader splits them.
size_t LineEnd(std::string_view text, size_t from) {
    const size_t end = text.find_first_of("\r\n", from);
    return end == std::string_view::npos ? text.size() : end;
}

size_t NextLine(std::string_view text, size_t lineEnd) {
    if (lineEnd >= text.size()) return text.size();
    if (text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n')
        return lineEnd + 2;
    return lineEnd + 1;
}

class CParsedFile {
public:
    Stamp m_stamp;
    std::unique_ptr<char[]> m_pBytes;
    size_t m_nBytes = 0;
    std::string m_strStorage;  // the decoded text of a UTF-16 file
    std::string_view m_text;

    size_t Size() const { return m_nBytes + m_strStorage.size(); }

    // Reads the regular file at `path` whole (a loop only for the short reads that signals can
    // cause) and tells whether it stayed unchanged while it was read. False when it cannot be
    // opened or is no regular file.
    bool Load(const std::string& path, bool* unchanged) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat before {};
        if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
            ::close(fd);
            return false;
        }
        const auto want = static_cast<size_t>(before.st_size);
        m_pBytes.reset(new (std::nothrow) char[want + 1]);
        if (!m_pBytes) {
            ::close(fd);
            return false;
        }
        size_t have = 0;
        while (have < want) {
            const ssize_t got = ::read(fd, m_pBytes.get() + have, want - have);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            have += static_cast<size_t>(got);
        }
        struct stat after {};
        m_stamp = StampOf(before);
        *unchanged = have == want && ::fstat(fd, &after) == 0 && StampOf(after) == m_stamp;
        ::close(fd);
        m_nBytes = have;
        m_text = service::PrepareProfileText(std::string_view(m_pBytes.get(), have), m_strStorage);
        return true;
    }

    std::optional<std::string> Find(std::string_view section, std::string_view key) {
        section = Trim(section);
        key = Trim(key);
        // Names the index does not hold in a form of their own go to the reader itself.
        if (section.empty() || key.empty() || key.find('=') != std::string_view::npos)
            return Copy(service::FindProfileValue(m_text, section, key));
        if (!m_bSectionsIndexed) IndexSections();
        const auto found = m_sections.find(FoldedName(section));
        if (found == m_sections.end()) return std::nullopt;
        Section& body = found->second;
        if (!body.bKeysIndexed) IndexKeys(body);
        const auto line = body.keys.find(FoldedName(key));
        if (line == body.keys.end()) return std::nullopt;
        // The entry's line alone, read by the reader: the value follows its rules exactly.
        std::string single = "[s]\n";
        single.append(m_text.substr(line->second.first, line->second.second));
        return Copy(service::FindProfileValue(single, "s", key));
    }

private:
    struct Section {
        size_t nBody = 0;  // from the end of the section line ...
        size_t nEnd = 0;   // ... to the "[" of the next section line
        bool bKeysIndexed = false;
        std::unordered_map<std::string, std::pair<size_t, size_t>> keys;  // offset, length
    };

    static std::optional<std::string> Copy(std::optional<std::string_view> value) {
        if (!value) return std::nullopt;
        return std::string(*value);
    }

    // A section line: blanks and tabs, "[", and a "]" later on the line; the name lies between
    // the "[" and the last "]". Only the first section of each name is ever searched.
    void IndexSections() {
        Section* open = nullptr;
        for (size_t p = 0; p < m_text.size();) {
            const size_t end = LineEnd(m_text, p);
            size_t k = p;
            while (k < end && IsBlank(m_text[k])) ++k;
            if (k < end && m_text[k] == '[') {
                const size_t close = m_text.substr(k + 1, end - k - 1).rfind(']');
                if (close != std::string_view::npos) {
                    if (open != nullptr) open->nEnd = k;
                    open = nullptr;
                    const std::string name = FoldedName(Trim(m_text.substr(k + 1, close)));
                    auto [it, added] = m_sections.try_emplace(name);
                    if (added) {
                        it->second.nBody = end;
                        open = &it->second;
                    }
                }
            }
            p = NextLine(m_text, end);
        }
        if (open != nullptr) open->nEnd = m_text.size();
        m_bSectionsIndexed = true;
    }

    // Every line of the body with an "=" (";" lines included); the first line of a key wins.
    void IndexKeys(Section& body) {
        const std::string_view text = m_text.substr(0, body.nEnd);
        for (size_t p = body.nBody; p < text.size();) {
            const size_t end = LineEnd(text, p);
            size_t k = p;
            while (k < end && IsBlank(text[k])) ++k;
            if (k < end) {
                const size_t eq = text.substr(k, end - k).find('=');
                if (eq != std::string_view::npos)
                    body.keys.try_emplace(FoldedName(Trim(text.substr(k, eq))), k, end - k);
            }
            p = NextLine(text, end);
        }
        body.bKeysIndexed = true;
    }

    bool m_bSectionsIndexed = false;
    std::unordered_map<std::string, Section> m_sections;
};

class CProfileCache {
public:
    std::optional<std::string> Read(const std::string& path, std::string_view section,
                                    std::string_view key) {
        struct stat info {};
        const bool stamped = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto found = m_files.find(path);
            if (found != m_files.end()) {
                if (stamped && found->second->m_stamp == StampOf(info)) {
                    ++m_counts.nHits;
                    m_lru.remove(path);
                    m_lru.push_front(path);
                    return found->second->Find(section, key);
                }
                Drop(found);
            }
            ++m_counts.nReads;
        }

        // Read and searched as without a cache, outside the lock.
        auto file = std::make_unique<CParsedFile>();
        bool unchanged = false;
        if (!file->Load(path, &unchanged)) return std::nullopt;
        std::optional<std::string> value;
        if (auto found = service::FindProfileValue(file->m_text, section, key))
            value = std::string(*found);

        // Kept only when the file did not change while it was read and cannot change unseen.
        if (unchanged && !Racy(file->m_stamp) && file->Size() <= kMaxBytes) {
            std::lock_guard<std::mutex> guard(m_lock);
            Keep(path, std::move(file));
        }
        return value;
    }

    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_files.clear();
        m_lru.clear();
        m_nBytes = 0;
        m_counts = {};
    }

    ProfileCacheCounts Counts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_counts;
    }

private:
    using Files = std::unordered_map<std::string, std::unique_ptr<CParsedFile>>;

    void Drop(Files::iterator it) {
        m_nBytes -= it->second->Size();
        m_lru.remove(it->first);
        m_files.erase(it);
    }

    void Keep(const std::string& path, std::unique_ptr<CParsedFile> file) {
        if (auto old = m_files.find(path); old != m_files.end()) Drop(old);
        m_nBytes += file->Size();
        m_files.emplace(path, std::move(file));
        m_lru.push_front(path);
        while (m_files.size() > kMaxFiles || m_nBytes > kMaxBytes) {
            const std::string oldest = m_lru.back();
            Drop(m_files.find(oldest));
        }
    }

    std::mutex m_lock;
    Files m_files;
    std::list<std::string> m_lru;  // most recently used first
    size_t m_nBytes = 0;
    ProfileCacheCounts m_counts;
};

CProfileCache& Cache() {
    static CProfileCache* cache = new CProfileCache;  // never destroyed: reads may run at exit
    return *cache;
}

}  // namespace

std::optional<std::string> ReadProfileValue(const std::string& path, std::string_view section,
                                            std::string_view key) {
    // Memory exhausted: the read fails as an unreadable file does; nothing leaves the layer.
    try {
        return Cache().Read(path, section, key);
    } catch (...) {
        return std::nullopt;
    }
}

void ClearProfileCache() { Cache().Clear(); }

ProfileCacheCounts GetProfileCacheCounts() { return Cache().Counts(); }

}  // namespace kavro::platform::posix
