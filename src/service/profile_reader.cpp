// Portable: standard library only (the posix backend and the Windows COM server both use it),
// but for the one open(2) of ReadProfileFile on a POSIX system, which the standard library
// cannot make without blocking.
//
// The INI reader. The rules it follows are listed in profile_reader.h; this file keeps the
// scan cheap: no copy of the text (except to decode UTF-16) and no allocation per line.
#include "profile_reader.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "base/ascii.h"
#include "base/case_fold.h"
#include "base/file_limits.h"
#include "base/utf8.h"

namespace kavro::service {

namespace {

using kavro::platform::ascii::IsBlank;
using kavro::platform::ascii::Trim;
using kavro::platform::EqualNamesNoCase;

const char* Find(const char* from, const char* end, char c) {
    if (from >= end) return end;
    const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
    return hit != nullptr ? static_cast<const char*>(hit) : end;
}

// Finds line ends (LF, CR or CR LF) going forward through [begin, end). The position of the
// next CR is kept between calls, so a file without CRs costs one search for them in all.
class CLineEnds {
public:
    CLineEnds(const char* end) : m_end(end) {}

    // The end of the line that starts at `p`: the first LF or CR at or after it, or the end.
    const char* EndOf(const char* p) {
        if (m_pCr == nullptr || m_pCr < p) m_pCr = Find(p, m_end, '\r');
        return Find(p, m_pCr, '\n');
    }

    // Where the line after the one ending at `lineEnd` starts.
    const char* NextLine(const char* lineEnd) const {
        if (lineEnd >= m_end) return m_end;
        if (*lineEnd == '\r' && lineEnd + 1 < m_end && lineEnd[1] == '\n') return lineEnd + 2;
        return lineEnd + 1;
    }

private:
    const char* m_end;
    const char* m_pCr = nullptr;
};

// A "[" at `p` starts its line when only blanks and tabs stand between it and a line end (or
// the start of the text).
bool StartsLine(const char* begin, const char* p) {
    while (p > begin && IsBlank(p[-1])) --p;
    return p == begin || p[-1] == '\n' || p[-1] == '\r';
}

// The section line whose "[" is at `p`: its name and where its line ends. False when the
// line holds no "]" (then it is no section line).
bool ReadSectionLine(const char* p, const char* end, std::string_view* name,
                     const char** lineEnd) {
    const char* close = nullptr;
    const char* q = p + 1;
    for (; q < end && *q != '\n' && *q != '\r'; ++q)
        if (*q == ']') close = q;
    if (close == nullptr) return false;
    *name = Trim(std::string_view(p + 1, static_cast<size_t>(close - p - 1)));
    *lineEnd = q;
    return true;
}

struct SectionLine {
    const char* pStart;    // the "[" of the section line
    const char* pBody;     // the first byte after the section line's end
    std::string_view name;
};

// The next section line at or after `from`, found by jumping from "[" to "[".
bool NextSectionLine(std::string_view text, const char* from, SectionLine* found) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* p = Find(from, end, '['); p < end; p = Find(p + 1, end, '[')) {
        if (!StartsLine(begin, p)) continue;
        const char* lineEnd = nullptr;
        if (!ReadSectionLine(p, end, &found->name, &lineEnd)) continue;
        found->pStart = p;
        found->pBody = lineEnd;
        return true;
    }
    return false;
}

// The body of the first section named `section`: from its line's end to the next section line.
// The lines before the first section line are the body of a section with the empty name, the
// first of all sections.
template <typename Equal>
bool FindSectionBody(std::string_view text, std::string_view section, const char** bodyBegin,
                     const char** bodyEnd, Equal equal) {
    const char* end = text.data() + text.size();
    SectionLine line{};
    const char* from = text.data();
    if (section.empty()) {
        *bodyBegin = from;
        *bodyEnd = NextSectionLine(text, from, &line) ? line.pStart : end;
        return true;
    }
    while (NextSectionLine(text, from, &line)) {
        if (equal(line.name, section)) {
            *bodyBegin = line.pBody;
            SectionLine next{};
            *bodyEnd = NextSectionLine(text, line.pBody, &next) ? next.pStart : end;
            return true;
        }
        from = line.pBody;
    }
    return false;
}

// The entry on the line [p, lineEnd): its key and the raw rest after the "=". False for a
// blank line or a line without "=". A line that starts with ";" is no exception: Windows reads
// ";k=v" as the entry of the key ";k".
bool ReadEntry(const char* p, const char* lineEnd, std::string_view* key,
               std::string_view* rest) {
    while (p < lineEnd && IsBlank(*p)) ++p;
    if (p == lineEnd) return false;
    const void* eq = std::memchr(p, '=', static_cast<size_t>(lineEnd - p));
    if (eq == nullptr) return false;
    const char* pEq = static_cast<const char*>(eq);
    *key = Trim(std::string_view(p, static_cast<size_t>(pEq - p)));
    *rest = std::string_view(pEq + 1, static_cast<size_t>(lineEnd - pEq - 1));
    return true;
}

void DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
    // An odd last byte is no code unit and is dropped.
    out = platform::Utf16UnitsToUtf8(bytes.size() / 2, [&](size_t k) -> char32_t {
        const auto b0 = static_cast<unsigned char>(bytes[2 * k]);
        const auto b1 = static_cast<unsigned char>(bytes[2 * k + 1]);
        return bigEndian ? static_cast<char32_t>((b0 << 8) | b1)
                         : static_cast<char32_t>((b1 << 8) | b0);
    });
}

}  // namespace

std::string_view FinishProfileValue(std::string_view raw) {
    std::string_view value = Trim(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    const size_t nul = value.find('\0');
    if (nul != std::string_view::npos) value = value.substr(0, nul);
    return value;
}

std::string_view PrepareProfileText(std::string_view bytes, std::string& storage) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return bytes.substr(3);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        DecodeUtf16(bytes.substr(2), false, storage);
        return storage;
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        DecodeUtf16(bytes.substr(2), true, storage);
        return storage;
    }
    return bytes;
}

namespace {

// The UTF-8 folding, inlined into the scans below; or the caller's comparison.
struct CFoldedEquality {
    bool operator()(std::string_view a, std::string_view b) const {
        return EqualNamesNoCase(a, b);
    }
};
struct CGivenEquality {
    NameEquality equal;
    bool operator()(std::string_view a, std::string_view b) const { return equal(a, b); }
};

template <typename Equal>
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key, Equal equal) {
    section = Trim(section);
    key = Trim(key);
    if (key.find('=') != std::string_view::npos) return std::nullopt;
    const char* body = nullptr;
    const char* bodyEnd = nullptr;
    if (!FindSectionBody(text, section, &body, &bodyEnd, equal)) return std::nullopt;

    CLineEnds ends(bodyEnd);
    for (const char* p = body; p < bodyEnd;) {
        const char* lineEnd = ends.EndOf(p);
        // A cheap test first: most lines of a big section differ from the key at once, either
        // in the byte after the key's length (no "=" or blank there) or in the key's bytes.
        const char* k = p;
        while (k < lineEnd && IsBlank(*k)) ++k;
        if (static_cast<size_t>(lineEnd - k) > key.size() &&
            (k[key.size()] == '=' || IsBlank(k[key.size()])) &&
            equal(std::string_view(k, key.size()), key)) {
            std::string_view entryKey;
            std::string_view rest;
            if (ReadEntry(k, lineEnd, &entryKey, &rest) && equal(entryKey, key))
                return FinishProfileValue(rest);
        }
        p = ends.NextLine(lineEnd);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> FindProfileValue(std::string_view text,
                                                 std::string_view section,
                                                 std::string_view key, NameEquality equal) {
    if (equal == nullptr) return FindValue(text, section, key, CFoldedEquality{});
    return FindValue(text, section, key, CGivenEquality{equal});
}

std::vector<std::string> ListProfileKeys(std::string_view text, std::string_view section,
                                         NameEquality equal) {
    std::vector<std::string> keys;
    const char* body = nullptr;
    const char* bodyEnd = nullptr;
    const bool found =
        equal == nullptr
            ? FindSectionBody(text, Trim(section), &body, &bodyEnd, CFoldedEquality{})
            : FindSectionBody(text, Trim(section), &body, &bodyEnd, CGivenEquality{equal});
    if (!found) return keys;
    CLineEnds ends(bodyEnd);
    for (const char* p = body; p < bodyEnd;) {
        const char* lineEnd = ends.EndOf(p);
        std::string_view entryKey;
        std::string_view rest;
        if (ReadEntry(p, lineEnd, &entryKey, &rest)) keys.emplace_back(entryKey);
        p = ends.NextLine(lineEnd);
    }
    return keys;
}

std::vector<std::string> ListProfileSections(std::string_view text, NameEquality equal) {
    std::vector<std::string> names;
    SectionLine line{};
    const char* from = text.data();
    while (NextSectionLine(text, from, &line)) {
        bool seen = false;
        for (const std::string& name : names)
            seen = seen || (equal != nullptr ? equal(name, line.name)
                                             : EqualNamesNoCase(name, line.name));
        if (!seen) names.emplace_back(line.name);
        from = line.pBody;
    }
    return names;
}

namespace {

// Opens the file at `path` for reading if it is a regular file, never blocking: *size is its
// size then. Null for a missing or unreadable path and for whatever is no regular file.
std::FILE* OpenRegularFile(const std::string& path, std::uintmax_t* size) {
#if defined(_WIN32)
    // Windows' file systems hold no FIFO, and a device name ("CON", "\\.\pipe\x") is no
    // regular file: the check before the open is the whole rule.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    *size = std::filesystem::file_size(path, error);
    if (error) return nullptr;
    return std::fopen(path.c_str(), "rb");
#else
    // O_NONBLOCK: a FIFO or a device put in the file's place cannot hold the caller in open(2)
    // (fstat then refuses it); O_CLOEXEC: no program started later inherits the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return nullptr;
    }
    *size = static_cast<std::uintmax_t>(info.st_size);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
#endif
}

enum class ReadOutcome { kRead, kTooLarge, kFailed };

// Reads `file` to its end into `bytes`, refusing it once it holds more than kMaxProfileBytes.
// `size`, the size when it was opened, is a first guess only: a file that grows or shrinks
// while it is read is read as it ends up.
ReadOutcome ReadToEnd(std::FILE* file, std::uintmax_t size, std::string& bytes) {
    constexpr size_t kLimit = platform::kMaxProfileBytes;
    if (size > kLimit) return ReadOutcome::kTooLarge;
    // Unbuffered, so that each fread below goes straight into `bytes`.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // One byte more than the size: a file that grew shows it.
    bytes.resize(static_cast<size_t>(size) + 1);
    size_t have = 0;
    for (;;) {
        have += std::fread(bytes.data() + have, 1, bytes.size() - have, file);
        if (std::ferror(file)) return ReadOutcome::kFailed;
        if (have < bytes.size()) break;  // the end of the file
        if (have > kLimit) return ReadOutcome::kTooLarge;
        bytes.resize(std::min(bytes.size() * 2, kLimit + 1));
    }
    bytes.resize(have);
    return ReadOutcome::kRead;
}

}  // namespace

bool ReadProfileFile(const std::string& path, std::string& bytes, bool* tooLarge) {
    bytes.clear();
    if (tooLarge != nullptr) *tooLarge = false;
    if (path.empty()) return false;
    std::uintmax_t size = 0;
    std::FILE* file = OpenRegularFile(path, &size);
    if (file == nullptr) return false;
    ReadOutcome outcome = ReadOutcome::kFailed;
    try {
        outcome = ReadToEnd(file, size, bytes);
    } catch (const std::bad_alloc&) {
        outcome = ReadOutcome::kFailed;
    }
    std::fclose(file);
    // No part of a file is ever taken for the whole: a file refused gives no bytes.
    if (outcome != ReadOutcome::kRead) bytes = std::string();
    if (tooLarge != nullptr) *tooLarge = outcome == ReadOutcome::kTooLarge;
    return outcome == ReadOutcome::kRead;
}

}  // namespace kavro::service
