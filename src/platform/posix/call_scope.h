// POSIX calls only.
//
// The per-call reuse of file look-ups: the fourth point of the freshness rule (file_stamp.h).
//
// Within one exported call (the library's exports bracket each call with BeginCallScope /
// EndCallScope) the look-up of an absolute path is made once: a later look-up of the same
// path in the same call takes the first answer, whether the file exists and its stamp, and
// a kept parse found unchanged serves the rest of the call without a look-up. A
// call lasts microseconds; a change during it is seen by the next call. A call made from
// inside a call (an entry point, a device object or another callback of the host calling
// an export) is a call of its own: it starts afresh, and so does the outer call when it
// returns, since the code around the inner call may have changed any file. Relative
// paths are looked up every time. Outside a call, every look-up is made.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kavro::platform::posix {

// stat(2) of `path` within the call scope: 0 and *info, or -1 and errno.
int StatPath(const std::string& path, struct stat* info);
// Records what an open file of `path` showed (fstat after a read), so that the rest of the call
// takes that, not an earlier look-up.
void NoteStat(const std::string& path, const struct stat& info);

// The call scope on the calling thread. Scopes nest; each begin and each end of a nested scope
// forgets what the scope had remembered and starts a new call number.
void BeginCallScope();
void EndCallScope();
// The calling thread's current call: a number that no other call of the process shares (each
// BeginCallScope, and each end of a nested scope, takes a new one), or 0 outside a call. Values that this layer may
// take once per call (the settings, settings.h) are remembered under it.
uint64_t CallScopeId();
// For the kept parses: the version of the file at `path` that the current call already
// took from a kept parse (found unchanged), or null; NoteTakenInCall remembers one for the rest
// of the call (nothing outside a call). The end of the call lets go of them.
std::shared_ptr<void> TakenInCall(const std::string& path);
void NoteTakenInCall(const std::string& path, std::shared_ptr<void> version);

}  // namespace kavro::platform::posix
