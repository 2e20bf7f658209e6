// POSIX calls only.
//
// The non-blocking, bounded reads of regular_file.h, over the descriptor helpers of fd.h.
#include "platform/posix/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/fd.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/syscall_table.h"

namespace kavro::platform::posix {

// Opens first and checks afterwards: fstat on the descriptor judges the very file that was opened,
// so a path replaced in between cannot slip past the S_ISREG test. ReadRegularFile takes size and
// stamp from that same fstat, and leaves bytes empty on every status but kOk.
int OpenRegularFile(const std::string& path, struct stat* info, OpenStatus* status) {
    CFd fd(syscalls::Table().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
    if (!fd.Valid()) {
        *status = errno == ENOENT || errno == ENOTDIR ? OpenStatus::kMissing : OpenStatus::kFailed;
        return -1;
    }
    if (syscalls::Table().fstat(fd.Get(), info) != 0) {
        // Closing may overwrite errno, so the fstat error is kept across it for the caller.
        const int error = errno;
        fd.Close();
        errno = error;
        *status = OpenStatus::kFailed;
        return -1;
    }
    if (!S_ISREG(info->st_mode)) {
        *status = OpenStatus::kNotRegular;
        return -1;
    }
    *status = OpenStatus::kOk;
    // From here the caller owns the descriptor and must close it.
    return fd.Release();
}

OpenStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes,
                           struct stat* info, bool* unchanged) {
    bytes.clear();
    *unchanged = false;
    OpenStatus status = OpenStatus::kFailed;
    CFd fd(OpenRegularFile(path, info, &status));
    if (!fd.Valid()) return status;
    const auto want = static_cast<size_t>(info->st_size);
    // A file of exactly maxBytes still passes; the check comes before the resize, so a huge file
    // costs no memory.
    if (want > maxBytes) return OpenStatus::kTooLarge;
    try {
        bytes.resize(want);
    } catch (...) {
        errno = ENOMEM;
        return OpenStatus::kFailed;
    }
    size_t have = 0;
    if (!ReadAll(fd.Get(), bytes.data(), want, &have)) {
        const int error = errno;
        bytes.clear();
        fd.Close();
        errno = error;
        return OpenStatus::kFailed;
    }
    // A file that shrinks during the read is still kOk: with want 100 and have 60, the caller gets
    // 60 bytes and *unchanged stays false.
    struct stat after {};
    *unchanged = have == want && syscalls::Table().fstat(fd.Get(), &after) == 0 &&
                 StampOf(after) == StampOf(*info);
    bytes.resize(have);
    return OpenStatus::kOk;
}

std::string DescribeOpenStatus(OpenStatus status, size_t maxBytes) {
    switch (status) {
        case OpenStatus::kOk: return "read";
        case OpenStatus::kMissing: return "not found";
        case OpenStatus::kNotRegular: return "not a regular file";
        case OpenStatus::kTooLarge:
            // The shift gives whole MiB: 4194304 becomes 4.
            return "larger than " + std::to_string(maxBytes >> 20) + " MiB";
        case OpenStatus::kFailed: break;
    }
    return "cannot be read";
}

}  // namespace kavro::platform::posix
