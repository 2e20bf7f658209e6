// POSIX calls only.
//
// Diagnostics on standard error from inside someone else's process. The library writes there
// only what the host would want to see, and never at the host's cost:
//   1. Only to the standard error the host had when the library was loaded: descriptor 2 is
//      looked at once at load (open or not, and which file), and a write goes out only while
//      descriptor 2 is still open on that very file (device and inode). A host that closed its
//      standard error, so that 2 now names a pipe or a log file of someone else, gets nothing
//      written there.
//   2. Never blocking: a pipe or FIFO is written through a descriptor of its own opened with
//      O_NONBLOCK (/proc/self/fd/2: a new open file description, so the host's descriptor
//      keeps its flags), a socket with send(MSG_DONTWAIT); a terminal or other device, or a
//      pipe when /proc is not there, only while poll() with no timeout says it takes more, a
//      pipe's atomic unit (or less) at a time. What does not fit at once is dropped: a pipe
//      nobody reads costs nothing once it is full. Regular files are written as they are.
//   3. Never raising SIGPIPE: the write runs with SIGPIPE blocked on the calling thread; a
//      SIGPIPE that it raised (and that was not pending before) is taken off again with
//      sigtimedwait before the thread's mask is put back. A pipe whose reader is gone is not
//      written at all when the reopen says so (ENXIO).
#pragma once

#include <signal.h>

#include <string_view>

namespace kavro::platform::posix {

// Writes `text` to standard error under the rules above. True when all of it went out.
bool WriteStandardError(std::string_view text);

// Blocks SIGPIPE on the calling thread for its lifetime and takes off a SIGPIPE raised in
// that time (rule 3). For every write of the library to a descriptor that may be a pipe.
class CSigpipeGuard {
public:
    CSigpipeGuard();
    ~CSigpipeGuard();
    CSigpipeGuard(const CSigpipeGuard&) = delete;
    CSigpipeGuard& operator=(const CSigpipeGuard&) = delete;

private:
    bool m_bBlocked = false;
    bool m_bWasPending = false;
    sigset_t m_oldMask;
};

}  // namespace kavro::platform::posix
