// POSIX calls only (chmlib underneath; the parsers use nothing but the standard library).
//
// A compiled help file (.chm) as the built-in HTML Help control reads it: its container is
// read and checked by our own reader first (chm_format.h), through the file's descriptor, and
// only a file that passes is opened by chmlib, which then decodes the bytes of the entries of
// our directory (chmlib's own enumeration is not used: it misses entries of valid files).
//   - Entries are named by absolute paths inside the archive ("/calib.htm", "/sub/a.htm");
//     names are matched without regard to case, as HTML Help matches them. The topics are
//     the "normal" entries: not "/#..." or "/$..." (the compiler's own tables), not "::..."
//     (the storage's), not folders.
//   - The default topic is record 2 of "/#SYSTEM": a DWORD version, then records of a WORD
//     code, a WORD length and that many bytes; record 2 holds the topic as a NUL-ended text
//     (record 0 the contents file, 1 the index file, 3 the title, likewise).
//   - The context map ([MAP] numbers joined to their [ALIAS] topics by the compiler) is
//     "/#IVB": a DWORD byte count, then pairs of DWORDs (map number, offset of the topic's
//     NUL-ended text in "/#STRINGS"). All numbers are little-endian.
//   - A map text names the topic by its path inside the archive ("calib.htm"), optionally with
//     a "#fragment". Some compilers (Free Pascal's chmcmd) store the project folder's absolute
//     path there ("/tmp/x/proj/calib.htm"): the topic is then the entry named by the longest
//     trailing part of the text, taken at a "/", that names an entry of the archive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/chm_format.h"

struct chmFile;

namespace kavro::platform::posix::chm {

// A topic: an entry of the archive (its name as the archive spells it, "/sub/a.htm") and the
// fragment to show in it ("" for none, else without its "#").
struct Topic {
    std::string strEntry;
    std::string strFragment;
};

// One file entry of the archive, as the unpacker takes it.
struct Entry {
    std::string strPath;  // "/sub/a.htm"
    uint64_t nLength = 0;
    uint64_t nStart = 0;
    int nSpace = 0;
};

// The bytes of an open file, read with pread (the descriptor stays the caller's).
class CFdSource final : public IByteSource {
public:
    CFdSource(int fd, uint64_t size) : m_fd(fd), m_nSize(size) {}
    uint64_t Size() const override { return m_nSize; }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override;

private:
    int m_fd;
    uint64_t m_nSize;
};

class CChmArchive {
public:
    CChmArchive() = default;
    ~CChmArchive();
    CChmArchive(const CChmArchive&) = delete;
    CChmArchive& operator=(const CChmArchive&) = delete;

    // Reads the file open on `fd` (a regular file; the descriptor stays the caller's): checks
    // and lists its container through the descriptor, then lets chmlib open the same file
    // (as "/proc/self/fd/<fd>"). False, with FailureReason() saying why, when the file is not
    // a regular file, not compiled help, corrupt, or chmlib cannot open it.
    bool Open(int fd);
    // The same for the file at `path`, opened for the call (close-on-exec, non-blocking, so
    // that a FIFO is refused rather than waited on).
    bool Open(const std::string& path);

    // Why the last Open failed ("corrupt compiled help file: listing chunk 3 links to
    // itself"); empty after one that succeeded.
    const std::string& FailureReason() const { return m_strReason; }
    FormatError Failure() const { return m_failure; }

    // Every entry of the directory, as our reader listed it.
    const std::vector<DirectoryEntry>& Entries() const { return m_directory.entries; }

    // The archive's own spelling of the topic entry `name` ("/calib.htm" in any case), or
    // nothing when the archive holds no such topic.
    std::optional<std::string> FindTopicEntry(std::string_view name);

    // The default topic ("/#SYSTEM" record 2), or nothing when there is none or the archive
    // does not hold it.
    std::optional<Topic> DefaultTopic();

    // The topic that the context map gives `number`, or nothing when the map lacks the number
    // or its topic is not in the archive.
    std::optional<Topic> ContextTopic(uint32_t number);

    // The text of "/#SYSTEM" record `code`, or nothing when there is none or it is empty.
    std::optional<std::string> SystemText(uint16_t code);

    // Calls `visit` for each topic entry (folders and the compiler's tables left out), once
    // each, in the directory's order, until it returns false. False when the walk was stopped
    // or the archive is not open.
    bool ForEachTopicEntry(const std::function<bool(const Entry&)>& visit);

    // Hands `sink` the bytes of `entry` in pieces; false when a piece cannot be read or the
    // sink refuses one.
    bool Extract(const Entry& entry, const std::function<bool(const char*, size_t)>& sink);

    // The whole object `name` (in any case) when it exists and is at most `limit` bytes long.
    std::optional<std::string> ReadObject(const char* name, uint64_t limit);

private:
    void Close();
    bool Refuse(FormatError failure, std::string reason);
    // The entry named `name` in any case (its own spelling first), or null.
    const DirectoryEntry* FindEntry(std::string_view name) const;
    std::optional<Topic> TopicFromText(std::string_view text, bool trailingParts);

    chmFile* m_pFile = nullptr;
    Directory m_directory;
    // The entries' names folded to lower case, each with its entry's index, sorted.
    std::vector<std::pair<std::string, size_t>> m_byName;
    FormatError m_failure = FormatError::kNone;
    std::string m_strReason;
};

// The parsers, on the objects' bytes.
//   SystemRecordText(system, code)  the text of the first record `code`, or nothing
//   DefaultTopicText(system)        record 2's text, or nothing
//   ContextText(ivb, strings, n)    the map text of number n, or nothing
std::optional<std::string> SystemRecordText(std::string_view system, uint16_t code);
std::optional<std::string> DefaultTopicText(std::string_view system);
std::optional<std::string> ContextText(std::string_view ivb, std::string_view strings,
                                       uint32_t number);

// The topic that a text of the archive names ("sub/a.htm#pins", "/tmp/x/proj/calib.htm"):
// "\" taken as "/", the fragment split off, and the entry found by `find` (which returns the
// archive's spelling of a "/"-led name, or nothing). With `trailingParts`, the longest
// trailing part of the path that `find` knows; without, the whole path only.
//   ResolveTopicText("/tmp/x/proj/calib.htm", find, true) -> {"/calib.htm", ""}
//   ResolveTopicText("sub/a.htm#pins", find, false)        -> {"/sub/a.htm", "pins"}
using EntryFinder = std::function<std::optional<std::string>(const std::string&)>;
std::optional<Topic> ResolveTopicText(std::string_view text, const EntryFinder& find,
                                      bool trailingParts);

}  // namespace kavro::platform::posix::chm
