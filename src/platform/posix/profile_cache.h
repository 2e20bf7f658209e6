// POSIX calls only.
//
// The profile cache: profile files that were read recently are kept parsed, as Windows' own
// profile functions keep them, so that the walks that read one database once per entry (the
// Products list, every field read of a link, `kavro check`) cost one parse, not one per read.
//
// Every read still sees every change that the file system can show: before a cached parse is
// used, the file is looked up again (stat) and its device, inode, size, and modification and
// change times to the nanosecond must all be what they were when it was read. A file changed
// so recently that a later change could still carry the same times (within kRacyWindowNs of the
// clock) is read, answered from, and not kept.
//
// The answers are those of service::FindProfileValue on the file's current text, by
// construction: the cache only finds the line of the entry, and that line is handed to
// FindProfileValue to read the value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::platform::posix {

// The value of [section] key in the profile file at `path` (a path of the local file system),
// or nothing when the file cannot be read or holds no such entry.
std::optional<std::string> ReadProfileValue(const std::string& path, std::string_view section,
                                            std::string_view key);

// For tests and benchmarks: drops every cached parse; counts of reads answered from a kept
// parse and of reads that read the file.
void ClearProfileCache();
struct ProfileCacheCounts {
    size_t nHits = 0;
    size_t nReads = 0;
};
ProfileCacheCounts GetProfileCacheCounts();

}  // namespace kavro::platform::posix
