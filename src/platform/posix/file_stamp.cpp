// POSIX calls only.
//
// The freshness rule of file_stamp.h.
#include "platform/posix/file_stamp.h"

namespace kavro::platform::posix {

namespace {

int64_t Nanos(const timespec& t) {
    // The cast comes before the multiplication so that the product is computed in 64 bits.
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

FileStamp StampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.dev = info.st_dev;
    stamp.ino = info.st_ino;
    stamp.size = info.st_size;
    stamp.mtime = info.st_mtim;
    stamp.ctime = info.st_ctim;
    return stamp;
}

bool JustChanged(const FileStamp& stamp, const timespec& now) {
    const int64_t granularity = stamp.ctime.tv_nsec == 0 ? kCoarseNs : 0;
    // With whole seconds the limit is 2.02 s; a change time ahead of now gives a negative
    // difference, which is always below it.
    return Nanos(now) - Nanos(stamp.ctime) < kJustChangedNs + granularity;
}

bool JustChanged(const FileStamp& stamp) {
    timespec now{};
    // Answering true costs only another read, while false could let a stale parse be kept.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    return JustChanged(stamp, now);
}

}  // namespace kavro::platform::posix
