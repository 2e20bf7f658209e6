// POSIX calls only.
//
// The profile cache (see profile_cache.h). A file read for the first time, or read again after
// it changed, is read and searched exactly as without a cache, and its bytes are kept. The
// first read answered from the kept bytes indexes them: where the first section of each name
// lies and, once per section on its first use, the line of the first entry of each key. The
// index is counted against the limit as it grows; when it would not fit, it is dropped and the
// file answers by a scan of its kept bytes.
#include "platform/posix/profile_cache.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "base/case_fold.h"
#include "platform/posix/call_scope.h"
#include "platform/posix/fd.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/regular_file.h"
#include "platform/posix/thread_kept.h"
#include "service/profile_reader.h"

namespace kavro::platform::posix {

namespace {

std::atomic<size_t> g_nLimit{kMaxBytes};
constexpr size_t kMaxAnswers = 64;

// What an index entry costs: the hash node (next pointer, cached hash, the pair), its bucket,
// and the name's own allocation when it does not fit in the string.
template <class Value>
size_t EntryBytes(const std::string& name) {
    return 2 * sizeof(void*) + sizeof(std::pair<const std::string, Value>) + sizeof(void*) +
           (name.size() > 15 ? name.size() + 1 : 0);
}
// An entry of a set of lengths, counted the same way.
constexpr size_t kLengthEntryBytes = 2 * sizeof(void*) + sizeof(size_t) + sizeof(void*);

using kavro::platform::ascii::IsBlank;
using kavro::platform::AppendFoldedName;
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

// The name of the line from `p` to `end` when it is a section line: blanks and tabs, "[", and a
// "]" later on the line; the name lies between the "[" and the last "]", untrimmed. `bracket`
// gets where the "[" stands. None for any other line.
std::optional<std::string_view> SectionLineName(std::string_view text, size_t p, size_t end,
                                                size_t& bracket) {
    size_t k = p;
    while (k < end && IsBlank(text[k])) ++k;
    if (k >= end || text[k] != '[') return std::nullopt;
    const size_t close = text.substr(k + 1, end - k - 1).rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    bracket = k;
    return text.substr(k + 1, close);
}

class CParsedFile final : public service::IProfileText {
public:
    FileStamp m_stamp;
    std::string m_strBytes;
    std::string m_strStorage;  // the decoded text of a UTF-16 file
    std::string_view m_text;

    // Reads the file whole; true when it could be read, *unchanged when it stayed unchanged
    // while it was read.
    bool Load(const std::string& path, size_t maxBytes, bool* unchanged, bool* tooLarge) {
        struct stat info {};
        const OpenStatus status = ReadRegularFile(path, maxBytes, m_strBytes, &info, unchanged);
        *tooLarge = status == OpenStatus::kTooLarge;
        if (status != OpenStatus::kOk) return false;
        m_stamp = StampOf(info);
        if (*unchanged) NoteStat(path, info);
        m_text = service::PrepareProfileText(m_strBytes, m_strStorage);
        return true;
    }

    // The index may use what the text leaves of the cache's limit.
    void SetIndexBudget(size_t limit) {
        const size_t text = TextBytes();
        m_nIndexBudget = text < limit ? limit - text : 0;
    }

    size_t TextBytes() const { return m_strBytes.capacity() + m_strStorage.capacity(); }
    // The bytes of names this version folded or looked up in its index (ProfileCacheCounts).
    size_t NameBytes() const { return m_nNameBytes.load(std::memory_order_relaxed); }
    size_t Size() const { return TextBytes() + m_nIndexBytes.load(); }

    std::optional<std::string> Find(std::string_view section, std::string_view key) override {
        std::lock_guard<std::mutex> guard(m_lock);
        section = Trim(section);
        key = Trim(key);
        m_nNameBytes.fetch_add(section.size() + key.size(), std::memory_order_relaxed);
        // The first read of a version is the reader's own scan; names the index does not hold
        // in a form of their own, and a file whose index did not fit, go to the reader too.
        if (!m_bScanned || m_bIndexDropped || section.empty() || key.empty() ||
            key.find('=') != std::string_view::npos) {
            m_bScanned = true;
            return Copy(service::FindProfileValue(m_text, section, key));
        }
        // A value asked before of this version: the answer kept with the index. The name of
        // the question is built in the thread's own buffer, so asking costs no allocation.
        thread_local CThreadKept<std::string> t_asked;
        std::string local;
        std::string& asked = t_asked.Usable() ? t_asked.value : local;
        asked.clear();
        AppendFoldedName(asked, section);
        asked.push_back('\0');
        AppendFoldedName(asked, key);
        if (const auto known = m_answers.find(asked); known != m_answers.end())
            return known->second;
        std::optional<std::string> value = Indexed(section, key);
        if (m_bIndexDropped) return value;
        const size_t cost = EntryBytes<std::optional<std::string>>(asked) +
                            (value && value->size() > 15 ? value->size() + 1 : 0);
        // Few and counted: the values a call asks again and again (the device file's, the
        // record of the link being opened), never a walk over every key.
        if (m_answers.size() + m_deviceAnswers.size() < kMaxAnswers &&
            m_nIndexBytes.load() + cost <= m_nIndexBudget) {
            m_answers.emplace(asked, value);
            m_nIndexBytes += cost;
        }
        return value;
    }

    std::vector<std::string> Sections() override {
        return service::ListProfileSections(m_text);
    }

    // The lookup order walked in one pass: the identifier and the key are folded once, each
    // section of the order is the folded identifier cut shorter, and a cut whose length no
    // section name of the file has is passed over without a look-up. The names looked up are
    // all of different lengths that the file's names have, so the walk costs the identifier's
    // length plus at most the file's, never a pass over each of its cuts. Trimmed as Find
    // trims: the identifier's leading blanks are those of every cut that keeps a character
    // beyond them.
    std::optional<std::string> FindForDevice(std::string_view deviceId,
                                             std::string_view key) override {
        if (deviceId.empty()) return std::nullopt;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const std::string_view trimmedKey = Trim(key);
            if (m_bIndexDropped || trimmedKey.empty() ||
                trimmedKey.find('=') != std::string_view::npos ||
                (!m_bSectionsIndexed && !IndexSections()))
                return WalkByReader(deviceId, key);
            m_bScanned = true;
            const std::string foldedKey = FoldedName(trimmedKey);
            const std::string folded = FoldedName(deviceId);  // the same length, "#" where it was
            m_nNameBytes.fetch_add(folded.size() + foldedKey.size(), std::memory_order_relaxed);
            size_t lead = 0;
            while (lead < deviceId.size() && IsBlank(deviceId[lead])) ++lead;
            std::string name;
            for (size_t end = deviceId.size();;) {
                size_t stop = end;
                while (stop > lead && IsBlank(deviceId[stop - 1])) --stop;
                if (stop <= lead) {
                    // A cut of blanks alone asks for the section with the empty name.
                    if (auto value = Copy(service::FindProfileValue(m_text, "", key)))
                        return value;
                } else if (m_sectionLengths.count(stop - lead) != 0) {
                    name.assign(folded, lead, stop - lead);
                    m_nNameBytes.fetch_add(name.size(), std::memory_order_relaxed);
                    const auto found = m_sections.find(name);
                    if (found != m_sections.end()) {
                        Section& body = found->second;
                        if (!body.bKeysIndexed && !IndexKeys(body))
                            return WalkByReader(deviceId.substr(0, end), key);
                        if (auto value = KeyValue(body, foldedKey, key)) return value;
                    }
                }
                const size_t cut = deviceId.substr(0, end).rfind('#');
                if (cut == std::string_view::npos || cut == 0) break;
                end = cut;
            }
        }
        return Find("*", key);
    }

    // The device-file service's answers, kept with their questions' exact words under the same
    // bound as the other answers.
    Recalled RecallDeviceValue(std::u16string_view deviceId, std::u16string_view key,
                               IWideStrings& strings, BSTR* value) override {
        std::string local;
        const std::string& question = DeviceQuestion(deviceId, key, local);
        std::lock_guard<std::mutex> guard(m_lock);
        const auto known = m_deviceAnswers.find(question);
        if (known == m_deviceAnswers.end()) return Recalled::kUnknown;
        if (!known->second) return Recalled::kNone;
        *value = strings.SysAllocStringLen(known->second->data(),
                                           static_cast<UINT>(known->second->size()));
        return Recalled::kValue;
    }

    void KeepDeviceValue(std::u16string_view deviceId, std::u16string_view key,
                         std::optional<std::u16string_view> value) override {
        // Memory exhausted: not kept.
        try {
            std::string local;
            const std::string& question = DeviceQuestion(deviceId, key, local);
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bIndexDropped) return;
            const size_t cost =
                EntryBytes<std::optional<std::u16string>>(question) +
                (value && value->size() > 7 ? (value->size() + 1) * sizeof(char16_t) : 0);
            if (m_answers.size() + m_deviceAnswers.size() < kMaxAnswers &&
                m_nIndexBytes.load() + cost <= m_nIndexBudget &&
                m_deviceAnswers.try_emplace(question, value).second)
                m_nIndexBytes += cost;
        } catch (...) {
        }
    }

private:
    // A device question's words, built in the thread's own buffer (in `local` on a thread past
    // its exit): the identifier's length first (in units), then the units of the identifier and
    // of the key, so neither text can pass for a part of the other.
    static const std::string& DeviceQuestion(std::u16string_view deviceId,
                                             std::u16string_view key, std::string& local) {
        thread_local CThreadKept<std::string> t_question;
        std::string& question = t_question.Usable() ? t_question.value : local;
        const size_t length = deviceId.size();
        question.assign(reinterpret_cast<const char*>(&length), sizeof length)
            .append(reinterpret_cast<const char*>(deviceId.data()),
                    deviceId.size() * sizeof(char16_t))
            .append(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(char16_t));
        return question;
    }

    struct Section {
        size_t nBody = 0;  // from the end of the section line ...
        size_t nEnd = 0;   // ... to the "[" of the next section line
        bool bKeysIndexed = false;
        std::unordered_map<std::string, std::pair<size_t, size_t>> keys;  // offset, length
    };

    std::optional<std::string> Indexed(std::string_view section, std::string_view key) {
        if (!m_bSectionsIndexed && !IndexSections())
            return Copy(service::FindProfileValue(m_text, section, key));
        m_nNameBytes.fetch_add(section.size() + key.size(), std::memory_order_relaxed);
        const auto found = m_sections.find(FoldedName(section));
        if (found == m_sections.end()) return std::nullopt;
        Section& body = found->second;
        if (!body.bKeysIndexed && !IndexKeys(body))
            return Copy(service::FindProfileValue(m_text, section, key));
        return KeyValue(body, FoldedName(key), key);
    }

    // The value of `key` (`foldedKey` folded) in an indexed section.
    std::optional<std::string> KeyValue(const Section& body, const std::string& foldedKey,
                                        std::string_view key) const {
        const auto line = body.keys.find(foldedKey);
        if (line == body.keys.end()) return std::nullopt;
        // The entry's line alone, read by the reader: the value follows its rules exactly.
        std::string single = "[s]\n";
        single.append(m_text.substr(line->second.first, line->second.second));
        return Copy(service::FindProfileValue(single, "s", key));
    }

    // The lookup order of `deviceId` by the reader's scans (the index cannot serve): the
    // text's own reads, under the lock already held. Ends with "[*]", as the order does.
    std::optional<std::string> WalkByReader(std::string_view deviceId, std::string_view key) {
        m_bScanned = true;
        std::string_view current = deviceId;
        for (;;) {
            if (auto value = Copy(service::FindProfileValue(m_text, current, key))) return value;
            const size_t cut = current.rfind('#');
            if (cut == std::string_view::npos || cut == 0) break;
            current = current.substr(0, cut);
        }
        return Copy(service::FindProfileValue(m_text, "*", key));
    }

    static std::optional<std::string> Copy(std::optional<std::string_view> value) {
        if (!value) return std::nullopt;
        return std::string(*value);
    }

    // Counts `bytes` more of index; false (and the index dropped) when they do not fit.
    bool Charge(size_t bytes) {
        const size_t used = m_nIndexBytes.load() + bytes;
        if (used > m_nIndexBudget) {
            DropIndex();
            return false;
        }
        m_nIndexBytes = used;
        return true;
    }

    void DropIndex() {
        m_sections = {};
        m_sectionLengths = {};
        m_answers = {};
        m_deviceAnswers = {};
        m_nIndexBytes = 0;
        m_bIndexDropped = true;
    }

    // Every section line (SectionLineName). Only the first section of each name is ever
    // searched.
    bool IndexSections() {
        Section* open = nullptr;
        for (size_t p = 0; p < m_text.size();) {
            const size_t end = LineEnd(m_text, p);
            size_t bracket = 0;
            if (const auto raw = SectionLineName(m_text, p, end, bracket)) {
                if (open != nullptr) open->nEnd = bracket;
                open = nullptr;
                std::string name = FoldedName(Trim(*raw));
                const size_t length = name.size();
                const size_t cost = EntryBytes<Section>(name);
                auto [it, added] = m_sections.try_emplace(std::move(name));
                if (added) {
                    if (!Charge(cost)) return false;
                    if (m_sectionLengths.insert(length).second && !Charge(kLengthEntryBytes))
                        return false;
                    it->second.nBody = end;
                    open = &it->second;
                }
            }
            p = NextLine(m_text, end);
        }
        if (open != nullptr) open->nEnd = m_text.size();
        m_bSectionsIndexed = true;
        return true;
    }

    // Every line of the body with an "=" (";" lines included); the first line of a key wins.
    bool IndexKeys(Section& body) {
        const std::string_view text = m_text.substr(0, body.nEnd);
        for (size_t p = body.nBody; p < text.size();) {
            const size_t end = LineEnd(text, p);
            size_t k = p;
            while (k < end && IsBlank(text[k])) ++k;
            if (k < end) {
                const size_t eq = text.substr(k, end - k).find('=');
                if (eq != std::string_view::npos) {
                    std::string name = FoldedName(Trim(text.substr(k, eq)));
                    const size_t cost = EntryBytes<std::pair<size_t, size_t>>(name);
                    if (body.keys.try_emplace(std::move(name), k, end - k).second &&
                        !Charge(cost))
                        return false;
                }
            }
            p = NextLine(text, end);
        }
        body.bKeysIndexed = true;
        return true;
    }

    std::mutex m_lock;  // the index is built on first use, by whichever reader comes first
    size_t m_nIndexBudget = 0;
    std::atomic<size_t> m_nIndexBytes{0};
    bool m_bScanned = false;
    bool m_bSectionsIndexed = false;
    bool m_bIndexDropped = false;
    std::unordered_map<std::string, Section> m_sections;
    std::unordered_set<size_t> m_sectionLengths;  // the lengths of the names of m_sections
    std::atomic<size_t> m_nNameBytes{0};
    std::unordered_map<std::string, std::optional<std::string>> m_answers;
    // Device-file questions (DeviceQuestion) and their answers as the service hands them out.
    std::unordered_map<std::string, std::optional<std::u16string>> m_deviceAnswers;
};

// A value of a file too large to keep: one pass over the file in pieces of kPiece bytes, with
// the lines of the one section that matters handed to the reader. The section lines are found
// as IndexSections finds them (SectionLineName). A UTF-16 file is read whole and searched by the reader.
std::atomic<size_t> g_nPiece{size_t{1} << 20};

// A UTF-16 file, little or big endian, by its byte-order mark.
bool HasUtf16Mark(std::string_view bytes) {
    return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                 (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// A file the reader decodes before it searches: read whole, within the reader's own limit.
std::optional<std::string> FindInWholeFile(const std::string& path, std::string_view section,
                                           std::string_view key, struct stat* info) {
    std::string bytes;
    bool unchanged = false;
    if (ReadRegularFile(path, kMaxProfileBytes, bytes, info, &unchanged) != OpenStatus::kOk)
        return std::nullopt;
    std::string storage;
    const auto found =
        service::FindProfileValue(service::PrepareProfileText(bytes, storage), section, key);
    return found ? std::optional<std::string>(std::string(*found)) : std::nullopt;
}

// How much of a piece read so far is whole lines, 0 when none is: a CR at the end may be the
// first half of a CR LF.
size_t WholeLines(std::string_view buffer) {
    const size_t last = buffer.find_last_of("\r\n");
    if (last == std::string_view::npos) return 0;
    return buffer[last] == '\r' ? last : last + 1;
}

// The one section a streamed file is searched in: the body of the first section of its name,
// gathered line by line as the pieces come, and searched by the reader.
class CStreamedSection {
public:
    CStreamedSection(std::string_view section, std::string_view key)
        : m_strWanted(FoldedName(Trim(section))), m_key(key), m_bInside(m_strWanted.empty()) {}

    // Takes the whole lines of `text`; true when the first section of the name ended in them,
    // so that nothing after it need be read.
    bool TakeLines(std::string_view text) {
        for (size_t p = 0; p < text.size();) {
            const size_t end = LineEnd(text, p);
            size_t bracket = 0;
            const auto name = SectionLineName(text, p, end, bracket);
            if (name) {
                if (m_bInside) return true;  // the first section of the name ends here
                m_bInside = FoldedName(Trim(*name)) == m_strWanted;
            } else if (m_bInside) {
                m_body.append(text.substr(p, end - p)).append("\n");
            }
            p = NextLine(text, end);
        }
        return false;
    }

    // Searches the lines taken since the last search, and forgets them; true when the key
    // was found there.
    bool Search() {
        if (auto found = service::FindProfileValue(m_body, "s", m_key))
            m_value = std::string(*found);
        m_body.resize(kBodyHead.size());
        return m_value.has_value();
    }

    // In the section: its lines are being gathered.
    bool Inside() const { return m_bInside; }
    size_t Gathered() const { return m_body.size(); }
    const std::optional<std::string>& Value() const { return m_value; }

private:
    // The lines (lines before the first section line included) are searched as a section of
    // their own under this name.
    static constexpr std::string_view kBodyHead = "[s]\n";

    const std::string m_strWanted;
    const std::string_view m_key;
    // The lines before the first section line form the section with the empty name, which
    // comes before every other one: a later "[]" is never searched.
    bool m_bInside;
    std::string m_body{kBodyHead};
    std::optional<std::string> m_value;
};

std::optional<std::string> StreamFind(const std::string& path, std::string_view section,
                                      std::string_view key) {
    struct stat info {};
    OpenStatus status = OpenStatus::kFailed;
    CFd fd(OpenRegularFile(path, &info, &status));
    if (!fd.Valid()) return std::nullopt;
    CStreamedSection wanted(section, key);
    std::string buffer;  // the unread rest of the last piece, then the next piece
    const size_t piece = g_nPiece.load();
    bool first = true;
    bool atEnd = false;
    while (!atEnd) {
        const size_t had = buffer.size();
        buffer.resize(had + piece);
        size_t got = 0;
        if (!ReadAll(fd.Get(), buffer.data() + had, piece, &got)) return std::nullopt;
        buffer.resize(had + got);
        atEnd = got < piece;
        if (first) {
            first = false;
            if (HasUtf16Mark(buffer)) {
                fd.Close();
                return FindInWholeFile(path, section, key, &info);
            }
            if (buffer.compare(0, 3, "\xEF\xBB\xBF") == 0) buffer.erase(0, 3);
        }
        const size_t complete = atEnd ? buffer.size() : WholeLines(buffer);
        if (!atEnd && complete == 0) continue;  // not one whole line yet
        if (wanted.TakeLines(std::string_view(buffer.data(), complete))) {
            fd.Close();
            wanted.Search();
            return wanted.Value();
        }
        buffer.erase(0, complete);
        if (wanted.Inside() && wanted.Gathered() >= piece && wanted.Search()) break;
    }
    fd.Close();
    if (!wanted.Value() && wanted.Inside()) wanted.Search();
    return wanted.Value();
}

class CProfileCache {
public:
    // The current version of the file, kept or just read; null when it cannot be read.
    std::shared_ptr<CParsedFile> Open(const std::string& path, size_t maxBytes, bool* tooLarge,
                                      bool count) {
        *tooLarge = false;
        // Found unchanged earlier in this call: unchanged for the rest of it.
        if (std::shared_ptr<void> taken = TakenInCall(path)) {
            if (count) ++m_nCallHits;
            return std::static_pointer_cast<CParsedFile>(std::move(taken));
        }
        struct stat info {};
        const bool stamped = StatPath(path, &info) == 0 && S_ISREG(info.st_mode);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto found = m_files.find(path);
            if (found != m_files.end()) {
                if (stamped && found->second.pFile->m_stamp == StampOf(info)) {
                    if (count) ++m_counts.nHits;
                    found->second.nUsed = ++m_nUses;
                    NoteTakenInCall(path, found->second.pFile);
                    return found->second.pFile;
                }
                Drop(found);
            }
            if (count) ++m_counts.nReads;
        }

        // Read outside the lock.
        const size_t limit = g_nLimit.load();
        auto file = std::make_shared<CParsedFile>();
        bool unchanged = false;
        if (!file->Load(path, maxBytes, &unchanged, tooLarge)) return nullptr;
        file->SetIndexBudget(limit);

        // Kept only when the file did not change while it was read and cannot change unseen.
        if (unchanged && !JustChanged(file->m_stamp) && file->Size() <= limit) {
            std::lock_guard<std::mutex> guard(m_lock);
            Keep(path, file);
        }
        return file;
    }

    std::optional<std::string> Read(const std::string& path, std::string_view section,
                                    std::string_view key) {
        bool tooLarge = false;
        std::shared_ptr<CParsedFile> file = Open(path, g_nLimit.load(), &tooLarge, true);
        if (file == nullptr) {
            if (!tooLarge) return std::nullopt;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                --m_counts.nReads;
                ++m_counts.nStreamed;
            }
            return StreamFind(path, section, key);
        }
        const size_t before = file->Size();
        std::optional<std::string> value = file->Find(section, key);
        // The index grows as it is used: keep the whole within the limit.
        if (file->Size() > before) {
            std::lock_guard<std::mutex> guard(m_lock);
            Evict(g_nLimit.load());
        }
        return value;
    }

    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_files.clear();
        m_counts = {};
        m_nCallHits = 0;
    }

    ProfileCacheCounts Counts() {
        std::lock_guard<std::mutex> guard(m_lock);
        ProfileCacheCounts counts = m_counts;
        counts.nHits += m_nCallHits.load();
        counts.nKeptFiles = m_files.size();
        counts.nKeptBytes = KeptBytes();
        for (const auto& [path, kept] : m_files) counts.nNameBytes += kept.pFile->NameBytes();
        return counts;
    }

private:
    // A kept file and when it was last used (a count of uses: the least recently used file is
    // the one with the smallest).
    struct Kept {
        std::shared_ptr<CParsedFile> pFile;
        uint64_t nUsed = 0;
    };
    using Files = std::unordered_map<std::string, Kept>;

    size_t KeptBytes() const {
        size_t bytes = 0;
        for (const auto& [path, kept] : m_files) bytes += kept.pFile->Size();
        return bytes;
    }

    void Drop(Files::iterator it) { m_files.erase(it); }

    void Evict(size_t limit) {
        while (!m_files.empty() && (m_files.size() > kMaxFiles || KeptBytes() > limit)) {
            auto oldest = m_files.begin();
            for (auto it = m_files.begin(); it != m_files.end(); ++it)
                if (it->second.nUsed < oldest->second.nUsed) oldest = it;
            Drop(oldest);
        }
    }

    void Keep(const std::string& path, std::shared_ptr<CParsedFile> file) {
        if (auto old = m_files.find(path); old != m_files.end()) Drop(old);
        m_files.emplace(path, Kept{std::move(file), ++m_nUses});
        Evict(g_nLimit.load());
    }

    std::mutex m_lock;
    Files m_files;
    uint64_t m_nUses = 0;
    ProfileCacheCounts m_counts;
    std::atomic<size_t> m_nCallHits{0};  // hits taken from the call's own look-up, unlocked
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

std::shared_ptr<service::IProfileText> OpenProfileFile(const std::string& path, size_t maxBytes,
                                                       bool* tooLarge) {
    bool large = false;
    std::shared_ptr<service::IProfileText> text;
    try {
        text = Cache().Open(path, maxBytes, &large, false);
    } catch (...) {
        text = nullptr;
    }
    if (tooLarge != nullptr) *tooLarge = large;
    return text;
}

void ClearProfileCache() { Cache().Clear(); }

ProfileCacheCounts GetProfileCacheCounts() { return Cache().Counts(); }

void SetProfileCacheLimit(size_t maxBytes, size_t pieceBytes) {
    g_nLimit = maxBytes != 0 ? maxBytes : kMaxBytes;
    g_nPiece = pieceBytes != 0 ? pieceBytes : size_t{1} << 20;
    Cache().Clear();
}

}  // namespace kavro::platform::posix
