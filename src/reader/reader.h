// The help reader's answer to one question of the built-in HTML Help control (the protocol of
// platform/posix/chm_reader_protocol.h): which topic a compiled help file shows for a command
// and its data, and, unless only asked to look, the unpacked copy that holds it.
//   - Command 15 (HH_HELP_CONTEXT): the data is a number of the file's context map; a number
//     the map lacks is "missing". Every other command: the "::topic", else the file's default
//     topic; a topic the file does not hold is "missing".
//   - A file chmlib cannot read is "corrupt", with the reason.
//   - The copy (platform/posix/chm_cache.h) is made once per file version, under the name the
//     library made from the same descriptor.
//   - Topic first: the reader writes the topic and the files it references (references.h) and
//     the viewer's frame page into the copy before it answers; the rest of the copy (and the
//     viewer's contents, index and search) is left to `rest`, which main.cpp runs after the
//     answer in a process of its own. A copy found whole needs nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavro::reader {

struct Request {
    int nFd = -1;              // the help file, opened by the library
    std::string strPath;       // its absolute path
    std::string strKey;        // the copy's name
    uint32_t nCommand = 0;
    uint64_t nData = 0;
    std::optional<std::string> topic;  // the "::topic", without the "::"
    bool bLook = false;        // answer without unpacking
    bool bSweep = false;       // read nothing: sweep the cache (main.cpp)
    bool bInPlace = false;     // write the whole copy before answering (main.cpp)
    uint64_t nBudget = uint64_t{1} << 30;
};

// The answer's fields ({"topic", entry, fragment}, {"shown", folder, topic, fragment} or
// {"fail", kind, reason}). When the copy still lacks files and this reader is its writer, what
// is left is put in `*rest` to be run after the answer (the rest of the entries, the viewer's
// panes and the mark that the copy is whole); with no `rest`, it is done before this returns
// (and the search index gets only kInPlaceIndexMilliseconds, since the caller is waiting).
std::vector<std::string> Answer(const Request& request, std::function<void()>* rest = nullptr);

// The search index's time when it is written after the answer, and before it.
inline constexpr uint64_t kBackgroundIndexMilliseconds = 30000;
inline constexpr uint64_t kInPlaceIndexMilliseconds = 2000;

}  // namespace kavro::reader
