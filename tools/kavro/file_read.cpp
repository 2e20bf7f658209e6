// The tool's one file reader.
#include "file_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/regular_file.h"

namespace kavro::tool {

// Turns the posix reader's status into a plain yes or no: a caller gets the whole file, or no
// bytes and a reason in words.
size_t MaxConfigBytes() { return platform::posix::kMaxConfigBytes; }

bool ReadToolFile(const std::string& path, std::string& bytes, std::string* reason,
                  size_t maxBytes) {
    namespace posix = platform::posix;
    bytes.clear();
    if (path.empty()) {
        if (reason != nullptr) *reason = std::strerror(ENOENT);
        return false;
    }
    struct stat info {};
    bool unchanged = false;
    errno = 0;
    const posix::OpenStatus status = posix::ReadRegularFile(path, maxBytes, bytes, &info, &unchanged);
    // Saved at once, before the string work below can overwrite errno.
    const int error = errno;
    if (status == posix::OpenStatus::kOk) return true;
    bytes.clear();
    if (reason != nullptr) {
        // Zero here means the reset before the read still stands, so strerror would report
        // success; the status text is used instead.
        if ((status == posix::OpenStatus::kMissing || status == posix::OpenStatus::kFailed) &&
            error != 0)
            *reason = std::strerror(error);
        else
            *reason = posix::DescribeOpenStatus(status, maxBytes);
    }
    return false;
}

}  // namespace kavro::tool
