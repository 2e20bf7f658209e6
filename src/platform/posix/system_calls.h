// POSIX calls only.
//
// The system calls of a launch, as a table of function pointers that start out as the C
// library's own calls. Tests replace an entry to make that call fail at a chosen moment
// (the way SQLite's test_syscall.c does for its VFS) and restore the table afterwards; the
// library itself never changes it.
//
// The table is read by the calling thread and by the intermediate child of a launch (a copy
// of the process made by fork), so a replacement also acts inside that child. A replacement
// must be async-signal-safe there: no allocation, no locks.
//
// Example (a test):
//   auto& calls = system_calls::Table();
//   calls.pipe2 = [](int*, int) { errno = EMFILE; return -1; };
//   ... the launch fails cleanly ...
//   system_calls::Restore();
#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstddef>

namespace kavro::platform::posix::system_calls {

struct Calls {
    pid_t (*fork)();
    int (*posix_spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[],
                       char* const envp[]);
    int (*pipe2)(int fds[2], int flags);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
    pid_t (*waitpid)(pid_t pid, int* status, int options);
    int (*close)(int fd);
};

// The table in use. Not synchronised: tests change it while no launch runs.
Calls& Table();

// Puts every entry back to the C library's call.
void Restore();

}  // namespace kavro::platform::posix::system_calls
