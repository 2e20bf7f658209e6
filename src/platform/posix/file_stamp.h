// POSIX calls only.
//
// The freshness rule that every kept parse of a file in this layer obeys (the profile cache,
// and through it the device file; the registry file), the per-call reuse of file look-ups, and
// the one way this layer opens a file it reads.
//
// The rule, point by point:
//   1. A kept parse is used only while a look-up of the file (stat) shows the stamp it was read
//      with: device, inode, size, and modification and change times to the nanosecond.
//   2. A parse is kept only when the file showed the same stamp before and after it was read
//      (fstat on the open file), so a file changed while it was read is never kept.
//   3. A file that changed so recently that a later change could still carry the same stamp is
//      answered from and not kept ("just changed"). The time that counts is the change time:
//      the kernel sets it from its own clock on every change of the file and no program can
//      set it, while the modification time is whatever `touch -d` or an unpacked archive said.
//      The file has just changed when its change time is less than kJustChangedNs + the file
//      system's timestamp granularity before now:
//        - kJustChangedNs (20 ms): the kernel stamps files from a clock that may lag the real
//          time by a tick (two ticks of a 100 Hz clock);
//        - granularity: a change time without a sub-second part is taken as coming from a file
//          system that keeps whole seconds (ext4 with 128-byte inodes, FAT's two seconds, many
//          network file systems), and then counts as just changed for kCoarseNs (2 s). On a
//          file system with fine times this happens once in a billion stamps and costs only a
//          re-read for two seconds.
//      A change time ahead of the clock (the clock was set back) counts as just changed. A
//      modification time in the future does not matter: the file is kept, and rule 1 checks the
//      full stamp at every use, so any later change (which renews the change time) is seen.
//   4. Within one exported call (the library's exports bracket each call with BeginCallScope /
//      EndCallScope) the look-up of an absolute path is made once: a later look-up of the same
//      path in the same call takes the first answer, whether the file exists and its stamp, and
//      a kept parse found unchanged serves the rest of the call without a look-up. A
//      call lasts microseconds; a change during it is seen by the next call. A call made from
//      inside a call (an entry point, a device object or another callback of the host calling
//      an export) is a call of its own: it starts afresh, and so does the outer call when it
//      returns, since the code around the inner call may have changed any file. Relative
//      paths are looked up every time. Outside a call, every look-up is made.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kavro::platform::posix {

inline constexpr int64_t kJustChangedNs = 20'000'000;
// The size limit of the configuration files (the registry file, the device file): far above
// any real one (a device file of 4 MiB holds tens of thousands of devices), far below what
// could stall a call or exhaust the host's memory. A larger file is refused as a whole.
inline constexpr size_t kMaxConfigBytes = size_t{4} << 20;
inline constexpr int64_t kCoarseNs = 2'000'000'000;

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileStamp StampOf(const struct stat& info);

// Rule 3, at the time `now` (CLOCK_REALTIME).
//   JustChanged({.ctime = {100, 5}}, {100, 900'000'000})   -> false (fine times, 0.9 s old)
//   JustChanged({.ctime = {100, 0}}, {101, 500'000'000})   -> true  (whole seconds, 1.5 s old)
bool JustChanged(const FileStamp& stamp, const timespec& now);
// Rule 3 now; true when the clock cannot be read.
bool JustChanged(const FileStamp& stamp);

// stat(2) of `path` under rule 4: 0 and *info, or -1 and errno.
int StatPath(const std::string& path, struct stat* info);
// Records what an open file of `path` showed (fstat after a read), so that the rest of the call
// takes that, not an earlier look-up.
void NoteStat(const std::string& path, const struct stat& info);

// Rule 4's scope on the calling thread. Scopes nest; each begin and each end of a nested scope
// forgets what the scope had remembered and starts a new call number.
void BeginCallScope();
void EndCallScope();
// The calling thread's current call: a number that no other call of the process shares (each
// BeginCallScope, and each end of a nested scope, takes a new one), or 0 outside a call. Values that this layer may
// take once per call (the settings, settings.h) are remembered under it.
uint64_t CallScopeId();
// Rule 4 for the kept parses: the version of the file at `path` that the current call already
// took from a kept parse (found unchanged), or null; NoteTakenInCall remembers one for the rest
// of the call (nothing outside a call). The end of the call lets go of them.
std::shared_ptr<void> TakenInCall(const std::string& path);
void NoteTakenInCall(const std::string& path, std::shared_ptr<void> version);

// Opens the file at `path` for reading without ever blocking (O_NONBLOCK, so a FIFO or a device
// cannot hold the caller in open(2), and O_CLOEXEC, so no program started later inherits it)
// and refuses whatever is not a regular file. On success the descriptor, *info from fstat.
enum class OpenStatus { kOk, kMissing, kNotRegular, kTooLarge, kFailed };
int OpenRegularFile(const std::string& path, struct stat* info, OpenStatus* status);

// Reads the regular file at `path` whole (OpenRegularFile, then reads until its size; a loop
// only for the short reads that signals cause), refusing a file larger than `maxBytes`.
// *info is the stamp before the read; *unchanged tells whether fstat after the read showed the
// same stamp.
OpenStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes,
                           struct stat* info, bool* unchanged);

// Words for a status, for messages: "not a regular file", "larger than 4 MiB", ...
std::string DescribeOpenStatus(OpenStatus status, size_t maxBytes);

}  // namespace kavro::platform::posix
