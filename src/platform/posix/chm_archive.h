// POSIX calls only (chmlib underneath; the parsers use nothing but the standard library).
//
// A compiled help file (.chm) as the built-in HTML Help control reads it, through chmlib:
//   - Entries are named by absolute paths inside the archive ("/calib.htm", "/sub/a.htm");
//     names are matched without regard to case, as HTML Help matches them. The topics are
//     the "normal" entries: not "/#..." or "/$..." (the compiler's own tables), not "::..."
//     (the storage's), not folders.
//   - The default topic is record 2 of "/#SYSTEM": a DWORD version, then records of a WORD
//     code, a WORD length and that many bytes; record 2 holds the topic as a NUL-ended text.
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

class CChmArchive {
public:
    CChmArchive() = default;
    ~CChmArchive();
    CChmArchive(const CChmArchive&) = delete;
    CChmArchive& operator=(const CChmArchive&) = delete;

    // False when the file cannot be opened or is no compiled help file chmlib can read.
    bool Open(const std::string& path);

    // The archive's own spelling of the topic entry `name` ("/calib.htm" in any case), or
    // nothing when the archive holds no such topic.
    std::optional<std::string> FindTopicEntry(std::string_view name);

    // The default topic ("/#SYSTEM" record 2), or nothing when there is none or the archive
    // does not hold it.
    std::optional<Topic> DefaultTopic();

    // The topic that the context map gives `number`, or nothing when the map lacks the number
    // or its topic is not in the archive.
    std::optional<Topic> ContextTopic(uint32_t number);

    // Calls `visit` for each topic entry (folders and the compiler's tables left out) until it
    // returns false. False when the walk was stopped or the archive's directory is damaged.
    bool ForEachTopicEntry(const std::function<bool(const Entry&)>& visit);

    // Hands `sink` the bytes of `entry` in pieces; false when a piece cannot be read or the
    // sink refuses one.
    bool Extract(const Entry& entry, const std::function<bool(const char*, size_t)>& sink);

private:
    // The whole object `name` when it exists and is at most `limit` bytes long.
    std::optional<std::string> ReadObject(const char* name, uint64_t limit);
    std::optional<Topic> TopicFromText(std::string_view text, bool trailingParts);

    chmFile* m_pFile = nullptr;
};

// The parsers, on the objects' bytes.
//   DefaultTopicText(system)        record 2's text, or nothing
//   ContextText(ivb, strings, n)    the map text of number n, or nothing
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
