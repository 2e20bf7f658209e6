// POSIX calls only.
//
// Diagnostics on standard error that never kill, stall or corrupt the host (see
// standard_error.h for the rules).
#include "platform/posix/standard_error.h"
#include "platform/posix/fd.h"
#include "platform/posix/syscall_table.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavro::platform::posix {

namespace {

struct StandardErrorAtLoad {
    bool bOpen = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

StandardErrorAtLoad LookAtStandardError() {
    StandardErrorAtLoad seen;
    struct stat info {};
    if (syscalls::Table().fstat(STDERR_FILENO, &info) == 0) {
        seen.bOpen = true;
        seen.dev = info.st_dev;
        seen.ino = info.st_ino;
    }
    return seen;
}

// Taken when the library is loaded (a static initialiser of the shared object).
const StandardErrorAtLoad g_atLoad = LookAtStandardError();

bool SameFile(const struct stat& info) {
    return info.st_dev == g_atLoad.dev && info.st_ino == g_atLoad.ino;
}

// Writes until done or refused: on a non-blocking descriptor it stops at the first "would
// block"; on a regular file or a block device, where a write waits for no one, it is a plain
// write of everything.
bool WriteNonBlocking(int fd, std::string_view data, bool socket) {
    if (!socket) return WriteAll(fd, data.data(), data.size());
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = syscalls::Table().send(fd, data.data() + done, data.size() - done,
                                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes only while poll says the descriptor takes more, `unit` bytes at most at a time.
bool WriteWhileReady(int fd, std::string_view data, size_t unit) {
    size_t done = 0;
    while (done < data.size()) {
        pollfd ready{fd, POLLOUT, 0};
        const int polled = syscalls::Table().poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0 || (ready.revents & POLLOUT) == 0 ||
            (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
        const size_t chunk = std::min(unit, data.size() - done);
        const ssize_t n = syscalls::Table().write(fd, data.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

CSigpipeGuard::CSigpipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    m_bWasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    sigemptyset(&m_oldMask);
    m_bBlocked = ::pthread_sigmask(SIG_BLOCK, &pipe, &m_oldMask) == 0;
}

CSigpipeGuard::~CSigpipeGuard() {
    if (!m_bBlocked) return;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (!m_bWasPending) {
        sigset_t pending;
        sigemptyset(&pending);
        if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            while (::sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
}

bool WriteStandardError(std::string_view text) {
    if (!g_atLoad.bOpen || text.empty()) return false;
    struct stat info {};
    if (syscalls::Table().fstat(STDERR_FILENO, &info) != 0 || !SameFile(info)) return false;

    CSigpipeGuard guard;
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))
        return WriteNonBlocking(STDERR_FILENO, text, false);
    if (S_ISSOCK(info.st_mode)) return WriteNonBlocking(STDERR_FILENO, text, true);
    if (S_ISFIFO(info.st_mode)) {
        const CFd fd(syscalls::Table().open("/proc/self/fd/2",
                                            O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        if (fd.Valid()) {
            struct stat reopened {};
            const bool same =
                syscalls::Table().fstat(fd.Get(), &reopened) == 0 && SameFile(reopened);
            return same && WriteNonBlocking(fd.Get(), text, false);
        }
        if (errno == ENXIO) return false;  // no reader any more: nobody to tell
        return WriteWhileReady(STDERR_FILENO, text, PIPE_BUF);
    }
    // A terminal or another device: small pieces, each only when the device takes it.
    return WriteWhileReady(STDERR_FILENO, text, 512);
}

}  // namespace kavro::platform::posix
