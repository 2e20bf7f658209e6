// The help reader's confinement, tried: this program confines itself exactly as kavro-chm does
// before it reads a help file (its limits, then Landlock over the cache folders that
// PrepareCacheFolders gives), then tries to make each file named in its arguments and writes
// one line: "applied", "unavailable" (the kernel has no Landlock) or "failed", then per file
// "made" or the error's name ("EACCES").
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/posix/chm_cache.h"
#include "reader/sandbox.h"

int main(int argc, char** argv) {
    namespace reader = kavro::reader;
    if (!reader::ApplyLimits(kavro::platform::posix::chm::Limits().nMaxBytes)) {
        std::puts("failed");
        return 0;
    }
    const reader::Confinement confinement =
        reader::RestrictWrites(kavro::platform::posix::chm::PrepareCacheFolders());
    std::string line = confinement == reader::Confinement::kApplied       ? "applied"
                       : confinement == reader::Confinement::kUnavailable ? "unavailable"
                                                                          : "failed";
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int error = errno;
        if (fd >= 0) ::close(fd);
        line += std::string(" ") + (fd >= 0 ? "made" : ::strerrorname_np(error));
    }
    std::puts(line.c_str());
    return 0;
}
