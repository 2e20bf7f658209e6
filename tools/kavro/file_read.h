// The one way the tool reads a file of its own (the device file, the registry file, a link
// database for check, lint, doctor or db get): the posix layer's reader, which opens without
// ever blocking (O_NONBLOCK: a FIFO or a device cannot hold the tool in open(2)), refuses
// whatever is not a regular file, and refuses a file above a size bound as a whole.
#pragma once

#include <cstddef>
#include <string>

namespace kavro::tool {

// The bound of a link database: the size above which the library's profile cache keeps no
// parse of a file (64 MiB), far above any real database.
inline constexpr size_t kMaxDatabaseBytes = size_t{64} << 20;
// The bound of the registry file and the device file: the library's own (4 MiB), so the tool
// refuses exactly what the library refuses.
size_t MaxConfigBytes();

// Reads the regular file at `path` (a path as the file system sees it) whole into `bytes`.
// False, with `bytes` empty and *reason (when given) the system's words, when the file is
// missing ("No such file or directory"), cannot be opened ("Permission denied"), is no
// regular file ("not a regular file"), is larger than `maxBytes` ("larger than 64 MiB") or
// cannot be read.
bool ReadToolFile(const std::string& path, std::string& bytes, std::string* reason = nullptr,
                  size_t maxBytes = kMaxDatabaseBytes);

}  // namespace kavro::tool
