// The floor read on POSIX systems: open, read the whole file, memmem. Nothing a real reader could
// skip, so a reader's time over this one is the price of its parsing.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace kavro::bench {

bool FloorRead(const std::string& path, const std::string& needle) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) {
        ::close(fd);
        return false;
    }
    // A fresh buffer on every read, as a reader without a cache would need one.
    std::vector<char> data(static_cast<size_t>(info.st_size));
    size_t have = 0;
    while (have < data.size()) {
        const ssize_t got = ::read(fd, data.data() + have, data.size() - have);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    ::close(fd);
    return ::memmem(data.data(), have, needle.data(), needle.size()) != nullptr;
}

}  // namespace kavro::bench
