// The help reader's answer to one question of the built-in HTML Help control (the protocol of
// platform/posix/chm_reader_protocol.h): which topic a compiled help file shows for a command
// and its data, and, unless only asked to look, the unpacked copy that holds it.
//   - Command 15 (HH_HELP_CONTEXT): the data is a number of the file's context map; a number
//     the map lacks is "missing". Every other command: the "::topic", else the file's default
//     topic; a topic the file does not hold is "missing".
//   - A file chmlib cannot read is "corrupt", with the reason.
//   - The copy (platform/posix/chm_cache.h) is made once per file version, under the name the
//     library made from the same descriptor.
// Unpacking has two points where the viewer pages hook in (AfterTopic: the topic and what it
// references are written; AfterUnpack: the whole copy is in place).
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
    uint64_t nBudget = uint64_t{1} << 30;
};

// Called with the copy's folder and the topic (relative to it) once they can be shown.
struct Hooks {
    std::function<void(const std::string& folder, const std::string& topic)> afterTopic;
    std::function<void(const std::string& folder)> afterUnpack;
};

// The answer's fields ({"topic", entry, fragment}, {"shown", folder, topic, fragment} or
// {"fail", kind, reason}).
std::vector<std::string> Answer(const Request& request, const Hooks& hooks = Hooks());

}  // namespace kavro::reader
