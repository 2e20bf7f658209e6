// POSIX calls only.
//
// The table of overridable system calls (system_calls.h), filled with the C library's calls.
#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavro::platform::posix::system_calls {

namespace {

constexpr Calls kSystem = {
    &::fork, &::posix_spawn, &::pipe2, &::read, &::write, &::poll, &::waitpid, &::close,
};

Calls g_calls = kSystem;

}  // namespace

Calls& Table() { return g_calls; }

void Restore() { g_calls = kSystem; }

}  // namespace kavro::platform::posix::system_calls
