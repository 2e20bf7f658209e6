// POSIX calls only.
//
// The descriptor helpers of this layer: the one owned descriptor, the one full write and the
// one full read. All go through the system-call table (syscall_table.h), so tests can make any
// of their calls fail. The bounded, non-blocking read of a whole regular file is built on them
// in regular_file.h.
//
// Example:
//   CFd file(syscalls::Table().open(path, O_WRONLY | O_APPEND | O_CLOEXEC, 0));
//   if (file.Valid() && !WriteAll(file.Get(), line.data(), line.size())) ... report ...
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kavro::platform::posix {

// A descriptor that is closed once, when its owner ends or takes another; it moves, never
// copies. -1 is "none".
class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() { Close(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    CFd(CFd&& other) noexcept : m_fd(other.Release()) {}
    CFd& operator=(CFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // Closes the one held (if any) and holds `fd`.
    void Reset(int fd = -1) {
        Close();
        m_fd = fd;
    }
    void Close();
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The monotonic clock in milliseconds, the time base of the deadlines here.
long long MonotonicMs();

// No deadline: ReadAll reads as the descriptor gives.
inline constexpr long long kNoDeadline = -1;

// Writes all `size` bytes, again after a short write and after EINTR. False, with errno, when
// a write fails or writes nothing; on a non-blocking descriptor "would block" (EAGAIN) is such
// a failure: this never waits. Async-signal-safe (a launch's intermediate process uses it).
bool WriteAll(int fd, const void* data, size_t size);

// Reads until `size` bytes are had or the end of the file, again after a short read and after
// EINTR. False, with errno, when a read fails; with a deadline (MonotonicMs() time), each read
// first waits with poll until the descriptor is readable, and the call fails with ETIMEDOUT
// once the deadline passes (EAGAIN then waits again). *got: the bytes had, in every case.
//   ReadAll(fd, buffer, 100, &got)        -> true, got 40 for a file of 40 bytes
//   ReadAll(pipe, &report, 8, &got, soon) -> false (ETIMEDOUT) when the writer says nothing
bool ReadAll(int fd, void* data, size_t size, size_t* got, long long deadlineMs = kNoDeadline);

}  // namespace kavro::platform::posix
