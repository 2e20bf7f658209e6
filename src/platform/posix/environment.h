// POSIX calls only.
//
// The one way the posix layer reads the environment: Variable(name) answers as the C
// library's getenv does, except in a process that the kernel started in secure mode (a
// set-user-ID or set-group-ID program, one that gained capabilities on exec, or one under a
// security module that asks for it: the auxiliary vector's AT_SECURE). There every variable
// reads as unset. In such a host the variables belong to a user of lower privilege than the
// process, and they name the programs the library starts (KAVRO_OPENER, the viewers, PATH),
// the files it reads and writes (KAVRO_REGISTRY, KAVRO_DEVICE_INFO, KAVRO_MESSAGE_LOG, the
// help cache's XDG_CACHE_HOME, HOME and TMPDIR) and whether it reports (KAVRO_DEBUG).
//
// Example: in a `chmod u+s` host run by another user, with KAVRO_OPENER=/home/u/x set,
//   Variable("KAVRO_OPENER") == nullptr: the opener is the registry file's, or xdg-open.
#pragma once

namespace kavro::platform::posix::environment {

// The variable's value, or null when it is unset or the process runs in secure mode. The
// pointer is the environment's own (valid until the variable is changed).
const char* Variable(const char* name);

}  // namespace kavro::platform::posix::environment
