// kavro-chm, the help reader: reads compiled help files for the built-in HTML Help control of
// libkavrolink, in a process of its own, so that a damaged or crafted file can never crash,
// hang or fill up the application that asked for help. The library starts it with the file
// open as descriptor 3 and the question as arguments, and takes its one answer line
// (platform/posix/chm_reader_protocol.h). Before it reads anything it limits itself
// (sandbox.h). It is not meant to be run by hand.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/chm_cache.h"
#include "platform/posix/chm_reader_protocol.h"
#include "platform/posix/fd.h"
#include "reader/reader.h"
#include "reader/sandbox.h"

namespace {

namespace chm = kavro::platform::posix::chm;
using kavro::reader::Request;

bool ParseNumber(std::string_view text, uint64_t* value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && at == end && !text.empty();
}

// The request from the arguments; false for anything it does not know.
bool ParseRequest(int argc, char** argv, Request* request) {
    request->nFd = chm::kChmReaderFd;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--look") {
            request->bLook = true;
            continue;
        }
        if (option == "--sweep") {
            request->bSweep = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string_view value = argv[++i];
        uint64_t number = 0;
        if (option == "--path") {
            request->strPath = std::string(value);
        } else if (option == "--key") {
            request->strKey = std::string(value);
        } else if (option == "--topic") {
            request->topic = std::string(value);
        } else if (option == "--command" && ParseNumber(value, &number) && number <= UINT32_MAX) {
            request->nCommand = static_cast<uint32_t>(number);
        } else if (option == "--data" && ParseNumber(value, &number)) {
            request->nData = number;
        } else if (option == "--budget" && ParseNumber(value, &number)) {
            request->nBudget = number;
        } else {
            return false;
        }
    }
    if (request->bSweep) return argc == 2;
    return !request->strPath.empty() && (request->bLook || chm::IsCopyName(request->strKey));
}

void Say(const std::vector<std::string>& fields) {
    const std::string line = chm::AnswerLine(fields);
    kavro::platform::posix::WriteAll(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
    // A library that went away takes the pipe with it: a write then fails, never kills.
    ::signal(SIGPIPE, SIG_IGN);
    if (!kavro::reader::ApplyLimits(chm::Limits().nMaxBytes)) {
        Say({"fail", "cache", "the help reader cannot limit itself"});
        return 0;
    }
    Request request;
    if (!ParseRequest(argc, argv, &request)) {
        Say({"fail", "usage", "the help reader was started with arguments it does not know"});
        return 2;
    }
    // Writes only beneath the cache's folders, made before the door closes; a look writes
    // nothing at all.
    const std::vector<std::string> writable =
        request.bLook ? std::vector<std::string>() : chm::PrepareCacheFolders();
    if (kavro::reader::RestrictWrites(writable) == kavro::reader::Confinement::kFailed) {
        Say({"fail", "cache", "the help reader cannot confine itself"});
        return 0;
    }
    if (request.bSweep) {
        chm::SweepCaches();
        Say({"swept"});
        return 0;
    }
    Say(kavro::reader::Answer(request));
    return 0;
}
