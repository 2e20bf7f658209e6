// POSIX calls only.
//
// The profile cache: profile files that were read recently are kept parsed, as Windows' own
// profile functions keep them, so that the walks that read one database once per entry (the
// Products list, every field read of a link, `kavro check`) cost one parse, not one per read.
//
// Every read still sees every change that the file system can show: a kept parse is used under
// the freshness rule of file_stamp.h (the file's full stamp, the just-changed window, the
// coarse-timestamp guard; one look-up per exported call).
//
// Bounds: at most kMaxFiles files and kMaxBytes in all, the index counted with the bytes. A
// file whose index would not fit keeps its bytes and answers by a scan of them; a file larger
// than kMaxBytes is not kept and a value is found by a scan of the file in pieces of 1 MiB, so
// that a read costs one pass over the file and a bounded amount of memory (a UTF-16 file is
// read whole).
//
// The answers are those of service::FindProfileValue on the file's current text, by
// construction: the cache only finds the line of the entry, and that line is handed to
// FindProfileValue to read the value.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/device_file_service.h"

namespace kavro::platform::posix {

inline constexpr size_t kMaxFiles = 8;
inline constexpr size_t kMaxBytes = size_t{64} << 20;

// The value of [section] key in the profile file at `path` (a path of the local file system),
// or nothing when the file cannot be read or holds no such entry.
std::optional<std::string> ReadProfileValue(const std::string& path, std::string_view section,
                                            std::string_view key);

// The profile file at `path` as one version of its text (kept or just read), for several reads
// that must see the same version (the device-file service's queries). Null when the file cannot
// be read, is no regular file or is larger than `maxBytes` (then *tooLarge is set).
std::shared_ptr<service::IProfileText> OpenProfileFile(const std::string& path, size_t maxBytes,
                                                       bool* tooLarge);

// For tests and benchmarks: drops every cached parse; counts of reads answered from a kept
// parse, of reads that read the file (whole or in pieces), and what is kept now.
void ClearProfileCache();
struct ProfileCacheCounts {
    size_t nHits = 0;
    size_t nReads = 0;
    size_t nStreamed = 0;    // reads of a file too large to keep, scanned in pieces
    size_t nKeptFiles = 0;
    size_t nKeptBytes = 0;   // bytes and index of the kept files
    // Bytes of section and key names that the kept files folded or looked up in their index:
    // the work of their reads, which grows with the names asked and never with the square of
    // a name's length.
    size_t nNameBytes = 0;
};
ProfileCacheCounts GetProfileCacheCounts();
// For tests: a smaller limit in place of kMaxBytes and smaller pieces for the scan of files
// above it (0 restores the defaults); clears the cache.
void SetProfileCacheLimit(size_t maxBytes, size_t pieceBytes = 0);

}  // namespace kavro::platform::posix
