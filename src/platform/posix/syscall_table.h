// POSIX calls only.
//
// The replaceable system-call table: every file, directory, pipe and process call of this layer
// is made through it, as a table of function pointers that start out as the C library's own
// calls. Tests replace an entry to make that call fail at a chosen moment (the way SQLite's
// test_syscall.c does for its VFS) and restore the table afterwards; the library itself never
// changes it.
//
// The table is read by the calling thread and by the intermediate child of a launch (a copy
// of the process made by fork), so a replacement also acts inside that child. A replacement
// must be async-signal-safe there: no allocation, no locks.
//
// Example (a test):
//   auto& calls = syscalls::Table();
//   calls.pipe2 = [](int*, int) { errno = EMFILE; return -1; };
//   ... the launch fails cleanly ...
//   syscalls::Restore();
#pragma once

#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace kavro::platform::posix::syscalls {

struct Calls {
    // Processes.
    pid_t (*fork)();
    int (*posix_spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[],
                       char* const envp[]);
    pid_t (*waitpid)(pid_t pid, int* status, int options);
    // Descriptors and pipes.
    int (*pipe2)(int fds[2], int flags);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
    ssize_t (*write)(int fd, const void* data, size_t size);
    ssize_t (*send)(int fd, const void* data, size_t size, int flags);
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
    int (*close)(int fd);
    int (*dup)(int fd);
    int (*dupAbove)(int fd, int lowest);  // fcntl(fd, F_DUPFD_CLOEXEC, lowest)
    int (*flock)(int fd, int operation);
    int (*fchmod)(int fd, mode_t mode);
    // Files and folders by name. open and openat take the mode always (0 when not creating).
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
    int (*fstat)(int fd, struct stat* info);
    int (*fstatat)(int dirFd, const char* path, struct stat* info, int flags);
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*access)(const char* path, int mode);
    int (*faccessat)(int dirFd, const char* path, int mode, int flags);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    int (*mkdir)(const char* path, mode_t mode);
    int (*mkdirat)(int dirFd, const char* path, mode_t mode);
    char* (*mkdtemp)(char* pattern);
    int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
    int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
    int (*unlinkat)(int dirFd, const char* path, int flags);
    int (*utimensat)(int dirFd, const char* path, const timespec times[2], int flags);
    DIR* (*fdopendir)(int fd);
};

// The table in use. Not synchronised: tests change it while no call of this layer runs.
Calls& Table();

// The C library's calls, for a replacement that fails some uses and passes the rest on.
const Calls& System();

// Puts every entry back to the C library's call.
void Restore();

}  // namespace kavro::platform::posix::syscalls
