// POSIX calls only.
//
// The descriptor helpers (fd.h).
#include "platform/posix/fd.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/posix/syscall_table.h"

namespace kavro::platform::posix {

void CFd::Close() {
    if (m_fd >= 0) syscalls::Table().close(m_fd);  // Linux frees the number even on failure
    // Forgetting the number makes a second Close, such as the destructor's, a no-op; otherwise it
    // could close a descriptor that has since been given the same number.
    m_fd = -1;
}

long long MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = syscalls::Table().write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so EIO stands in and the caller does not read a
        // stale value.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Waits until `fd` can be read or `deadline` passes.
bool WaitReadable(int fd, long long deadline) {
    while (true) {
        const long long left = deadline - MonotonicMs();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd pfd{fd, POLLIN, 0};
        const int ready = syscalls::Table().poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;  // the deadline is checked above
        // A hang-up or error also makes poll return 1, and the read that follows then reports it.
        return ready > 0;
    }
}

}  // namespace

bool ReadAll(int fd, void* data, size_t size, size_t* got, long long deadlineMs) {
    char* p = static_cast<char*>(data);
    *got = 0;
    while (*got < size) {
        // The deadline is absolute and covers the whole call: a writer that sends one byte at a
        // time cannot extend it.
        if (deadlineMs != kNoDeadline && !WaitReadable(fd, deadlineMs)) return false;
        const ssize_t n = syscalls::Table().read(fd, p + *got, size - *got);
        if (n < 0 && errno == EINTR) continue;
        // Without a deadline there is no poll to wait in, so EAGAIN falls through to the failure
        // below instead of spinning.
        if (n < 0 && errno == EAGAIN && deadlineMs != kNoDeadline) continue;
        if (n < 0) return false;
        // End of file counts as success, so a caller that needs all the bytes must compare *got
        // with size.
        if (n == 0) return true;
        *got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kavro::platform::posix
