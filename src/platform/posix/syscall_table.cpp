// POSIX calls only.
//
// The replaceable system-call table (syscall_table.h), filled with the C library's calls.
#include "platform/posix/syscall_table.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavro::platform::posix::syscalls {

namespace {

// The variadic calls, with their optional argument made a plain one.
int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// The mode counts only when flags include O_CREAT or O_TMPFILE; otherwise openat ignores it.
int OpenAt(int dirFd, const char* path, int flags, mode_t mode) {
    return ::openat(dirFd, path, flags, mode);
}
// Gives the lowest free descriptor not below `lowest`, with close-on-exec set: with 3 and 4 in
// use, lowest 3 yields 5.
int DupAbove(int fd, int lowest) { return ::fcntl(fd, F_DUPFD_CLOEXEC, lowest); }

// Entries must keep the order of the fields in Calls; a field left out here would be a null
// pointer.
constexpr Calls kSystem = {
    .fork = &::fork,
    .posix_spawn = &::posix_spawn,
    .waitpid = &::waitpid,
    .pipe2 = &::pipe2,
    .read = &::read,
    .pread = &::pread,
    .write = &::write,
    .send = &::send,
    .poll = &::poll,
    .close = &::close,
    .dup = &::dup,
    .dupAbove = &DupAbove,
    .flock = &::flock,
    .fchmod = &::fchmod,
    .open = &Open,
    .openat = &OpenAt,
    .fstat = &::fstat,
    .fstatat = &::fstatat,
    .stat = &::stat,
    .lstat = &::lstat,
    .access = &::access,
    .faccessat = &::faccessat,
    .readlink = &::readlink,
    .mkdir = &::mkdir,
    .mkdirat = &::mkdirat,
    .mkdtemp = &::mkdtemp,
    .renameat = &::renameat,
    .renameat2 = &::renameat2,
    .unlinkat = &::unlinkat,
    .utimensat = &::utimensat,
    .fdopendir = &::fdopendir,
};

// Constant-initialised, so the table is already filled when other files' static constructors run.
Calls g_calls = kSystem;

}  // namespace

Calls& Table() { return g_calls; }

// A replacement must forward through this: through Table() it would reach itself again and
// recurse.
const Calls& System() { return kSystem; }

// Assigns in place, so references obtained from Table() stay valid.
void Restore() { g_calls = kSystem; }

}  // namespace kavro::platform::posix::syscalls
