// kavro-chm, the help reader: reads compiled help files for the built-in HTML Help control of
// libkavrolink, in a process of its own, so that a damaged or crafted file can never crash,
// hang or fill up the application that asked for help. The library starts it with the file
// open as descriptor 3 and the question as arguments, and takes its one answer line
// (platform/posix/chm_reader_protocol.h). Before it reads anything it limits itself
// (sandbox.h). It is not meant to be run by hand.
//
// Topic first: the answer comes as soon as the topic can be shown (reader.h). What is left of
// the copy is then written by a process of its own: the reader closes the answer's pipe and
// forks; the parent exits at once (the library reaps it, so nothing of the reader is left as
// the host's child), and the child, in a session of its own, finishes the copy under the same
// limits and Landlock rules and within kBackgroundSeconds of wall-clock time (SIGALRM ends it;
// the copy it leaves half done is finished by the next reader). With --in-place (the library
// asks for it when the host adopts orphaned processes) it does all of it before answering.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/chm_cache.h"
#include "platform/posix/chm_reader_protocol.h"
#include "platform/posix/environment.h"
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
        if (option == "--in-place") {
            request->bInPlace = true;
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

// Leaves the library's wait: the answer's pipe is closed (standard output becomes the
// /dev/null of standard error), and the reader goes on in a child in a session of its own while
// the process the library started exits. True in that child; false when no child can be made
// (the copy is then left for the next reader to finish).
bool Detach() {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child > 0) ::_exit(0);
    ::setsid();
    ::alarm(kavro::reader::kBackgroundSeconds);
    return true;
}

// Tests only: with $KAVRO_TEST_CHM_HOLD set, the unpack after the answer waits (a minute at
// most) until that file exists, so that a test can look at what the answer left.
void HoldForTests() {
    const char* hold = kavro::platform::posix::environment::Variable("KAVRO_TEST_CHM_HOLD");
    if (hold == nullptr || hold[0] == '\0') return;
    for (int i = 0; i < 6000 && ::access(hold, F_OK) != 0; ++i) {
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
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
    std::function<void()> rest;
    Say(kavro::reader::Answer(request, request.bInPlace ? nullptr : &rest));
    if (rest && Detach()) {
        HoldForTests();
        rest();
    }
    return 0;
}
