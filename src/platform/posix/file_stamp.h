// POSIX calls only.
//
// The freshness rule that every kept parse of a file in this layer obeys (the profile cache,
// and through it the device file; the registry file). Its fourth point, the reuse of look-ups
// within one exported call, is call_scope.h; the one way this layer opens a file it reads is
// regular_file.h.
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
//   4. Within one exported call the look-up of an absolute path is made once (call_scope.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>

namespace kavro::platform::posix {

inline constexpr int64_t kJustChangedNs = 20'000'000;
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

}  // namespace kavro::platform::posix
