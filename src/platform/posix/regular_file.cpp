// POSIX calls only.
//
// The non-blocking, bounded reads of regular_file.h.
#include "platform/posix/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_stamp.h"

namespace kavro::platform::posix {

int OpenRegularFile(const std::string& path, struct stat* info, OpenStatus* status) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *status = errno == ENOENT || errno == ENOTDIR ? OpenStatus::kMissing : OpenStatus::kFailed;
        return -1;
    }
    if (::fstat(fd, info) != 0) {
        ::close(fd);
        *status = OpenStatus::kFailed;
        return -1;
    }
    if (!S_ISREG(info->st_mode)) {
        ::close(fd);
        *status = OpenStatus::kNotRegular;
        return -1;
    }
    *status = OpenStatus::kOk;
    return fd;
}

OpenStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes,
                           struct stat* info, bool* unchanged) {
    bytes.clear();
    *unchanged = false;
    OpenStatus status = OpenStatus::kFailed;
    const int fd = OpenRegularFile(path, info, &status);
    if (fd < 0) return status;
    const auto want = static_cast<size_t>(info->st_size);
    if (want > maxBytes) {
        ::close(fd);
        return OpenStatus::kTooLarge;
    }
    try {
        bytes.resize(want);
    } catch (...) {
        ::close(fd);
        return OpenStatus::kFailed;
    }
    size_t have = 0;
    bool failed = false;
    while (have < want) {
        const ssize_t got = ::read(fd, bytes.data() + have, want - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    struct stat after {};
    *unchanged = !failed && have == want && ::fstat(fd, &after) == 0 &&
                 StampOf(after) == StampOf(*info);
    ::close(fd);
    bytes.resize(have);
    if (failed) {
        bytes.clear();
        return OpenStatus::kFailed;
    }
    return OpenStatus::kOk;
}

std::string DescribeOpenStatus(OpenStatus status, size_t maxBytes) {
    switch (status) {
        case OpenStatus::kOk: return "read";
        case OpenStatus::kMissing: return "not found";
        case OpenStatus::kNotRegular: return "not a regular file";
        case OpenStatus::kTooLarge:
            return "larger than " + std::to_string(maxBytes >> 20) + " MiB";
        case OpenStatus::kFailed: break;
    }
    return "cannot be read";
}

}  // namespace kavro::platform::posix
