// POSIX calls only.
//
// The one way this layer opens and reads a file it reads: never blocking, regular files only,
// within a size limit.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "base/file_limits.h"

namespace kavro::platform::posix {

// The size limit of the configuration files (the registry file, the device file): far above
// any real one (a device file of 4 MiB holds tens of thousands of devices), far below what
// could stall a call or exhaust the host's memory. A larger file is refused as a whole.
inline constexpr size_t kMaxConfigBytes = size_t{4} << 20;
// The size limit of a profile read whole: kMaxProfileBytes of base/file_limits.h, which the
// portable reader (service/profile_reader.h) shares.
using platform::kMaxProfileBytes;
// Opens the file at `path` for reading without ever blocking (O_NONBLOCK, so a FIFO or a device
// cannot hold the caller in open(2), and O_CLOEXEC, so no program started later inherits it)
// and refuses whatever is not a regular file. On success the descriptor, *info from fstat.
enum class OpenStatus { kOk, kMissing, kNotRegular, kTooLarge, kFailed };
int OpenRegularFile(const std::string& path, struct stat* info, OpenStatus* status);

// Reads the regular file at `path` whole (OpenRegularFile, then ReadAll of its size), refusing
// a file larger than `maxBytes`. *info is the stamp before the read; *unchanged tells whether
// fstat after the read showed the same stamp. On kMissing and kFailed, errno tells why.
OpenStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes,
                           struct stat* info, bool* unchanged);

// Words for a status, for messages: "not a regular file", "larger than 4 MiB", ...
std::string DescribeOpenStatus(OpenStatus status, size_t maxBytes);

}  // namespace kavro::platform::posix
