// POSIX calls only.
//
// The unpacked copies of compiled help files that the help reader (src/reader) makes for the
// built-in HTML Help control.
//   - Where: $XDG_CACHE_HOME/kavro/chm (an absolute $XDG_CACHE_HOME; else ~/.cache), the
//     folders made 0700 where they are made. When that cannot be made or written (any failure
//     to write a copy there, a full disk included), a private folder under $TMPDIR (else
//     /tmp), "kavro-chm-<uid>", which must be a real folder (no symbolic link), owned by this
//     user and of mode 0700; when that name is held by anything else (another user who made
//     it first), a folder of this user's made by mkdtemp beside it, "kavro-chm-<uid>-XXXXXX".
//   - Each copy is the folder "<path key>-<stamp key>" (chm_key.h), so any change of the file
//     gives a new folder. A copy is begun in a temporary folder (".<key>.tmp-<random>") beside
//     it, locked (flock) by its writer, with the files its first caller needs (topic first,
//     below), and renamed into place; its writer then adds the rest, each file under a
//     temporary name beside its place, and marks it whole (kWholeMark). When another thread or
//     process published the same copy first, its copy is used and ours removed. Beside each copy, the sidecar
//     "<key>.source" names the file it was made from; its modification time is the copy's
//     last use.
//   - When a copy's writer has finished it, the folder is swept (never a copy whose writer is
//     alive): temporary folders whose writer has ended (their lock is free), other copies of
//     the same path, copies of files that no longer
//     exist or have changed, and then the least recently used copies until the whole cache
//     fits in the budget (HtmlHelpCacheBudget, settings.h; 1 GiB by default).
//   - Entry names are checked before anything is written: a name that, less the archive's
//     leading "/", is empty, still absolute, or holds a backslash, a NUL, or a "..", "." or
//     empty part is skipped (chmlib ends a name at a NUL, so the part before it is what is
//     checked). Of two entries of one name, the first is kept; an entry whose folder is a file
//     is skipped.
//   - An archive whose topics would unpack to more than `nMaxBytes` bytes or `nMaxEntries`
//     entries (files and the folders that hold them, each counted) is refused before anything
//     is written; every total is checked before it grows, so none can wrap.
//   - Everything is made relative to open folder descriptors, with O_NOFOLLOW and O_EXCL and
//     close-on-exec, so a symbolic link planted in the cache is never followed and nothing is
//     written outside the cache folder. Files are 0600, folders 0700.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_key.h"

namespace kavro::platform::posix::chm {

struct Limits {
    uint64_t nMaxBytes = uint64_t{1} << 30;  // 1 GiB
    uint64_t nMaxEntries = 100000;
};

// Why there is no copy.
enum class CacheError { kNone, kNoCacheFolder, kTooLarge, kUnreadable, kChanged, kWriteFailed };

struct UnpackedCopy {
    std::string strFolder;  // absolute, no final "/"
    CacheError error = CacheError::kNone;
};

inline constexpr uint64_t kDefaultBudget = uint64_t{1} << 30;  // 1 GiB

// ---- Topic first --------------------------------------------------------------------------
// A copy is published as soon as the files a caller needs first (a topic and what it
// references) are in it; its writer then adds the rest and, once the viewer's pages are
// written too, marks it whole (kWholeMark). Every file is written under a temporary name beside
// its place and renamed into it, so no file is ever seen half written under its own name.
//   - The writer holds flock on the copy's folder from the moment it makes it (as a temporary
//     tree, published by a rename) until the copy is whole, so a copy that is not whole and
//     whose lock is free was left by a writer that ended: the next caller takes the lock and
//     finishes it. A sweep never removes a copy whose writer is alive.
//   - A caller that finds a copy whose writer is alive uses it as it is; when a file it needs
//     is missing it waits a moment (kBesideWaitMs, chm_cache.cpp) and then writes the missing
//     files beside the writer (the first rename of a file wins).

// What a writer of a copy (the caller that made it, or took over one whose writer ended) needs
// to finish it. It holds the copy's lock until Finish or its end.
class CCopyWriter {
public:
    struct State;
    explicit CCopyWriter(std::unique_ptr<State> state);
    ~CCopyWriter();
    CCopyWriter(const CCopyWriter&) = delete;
    CCopyWriter& operator=(const CCopyWriter&) = delete;

    std::string Folder() const;
    // Writes every entry the copy lacks, then removes the temporary files a writer that ended
    // left. False on a write failure, or when the file changed meanwhile (the copy is then
    // removed, since it may hold parts of both versions).
    bool WriteRest();
    // Marks the copy whole when `whole` (its entries and the viewer's pages are written), sweeps
    // its cache folder as a publish does (the budget: least recently used copies go beyond it),
    // and gives up the lock.
    void Finish(uint64_t budget, bool whole);

private:
    std::unique_ptr<State> m_state;
};

struct ShownCopy {
    std::string strFolder;  // absolute, no final "/"; empty on failure
    CacheError error = CacheError::kNone;
    // When this caller is the copy's writer (it made it, or took it over): it must finish it.
    std::unique_ptr<CCopyWriter> writer;
};

// The copy `name` (chm_key.h) of `archive` (opened from `fd`, the file at `path`), holding at
// least the entries `first` (archive spellings, "/sub/a.htm"; those the archive lacks are left
// out), made or found as above, in the primary folder or, on any failure to write there, the
// private one. The limits are checked over the whole archive before anything is written.
// `prepare`, when set, is called with the copy's folder (a temporary tree's, for a new copy)
// when this caller is its writer, after the first entries and before the copy is published:
// the viewer's frame page goes there.
ShownCopy ShowCopy(CChmArchive& archive, int fd, const std::string& path, const std::string& name,
                   const std::vector<std::string>& first,
                   const std::function<void(const std::string&)>& prepare,
                   const Limits& limits = Limits());

// The folder holding the unpacked copy `name` (chm_key.h) of `archive`, which was opened from
// the descriptor `fd` of the file at `path` (absolute), made if needed. `name` must be what
// CopyName gives for the descriptor's status now and when the unpack ends (else kChanged). On
// failure the folder is empty and `error` says why. The whole unpack at once, in this caller:
// every entry is written before the copy is published, as ShowCopy writes its first ones; the
// copy is not marked whole (that needs the viewer's pages).
UnpackedCopy UnpackOnce(CChmArchive& archive, int fd, const std::string& path,
                        const std::string& name, const Limits& limits = Limits(),
                        uint64_t budget = kDefaultBudget);

// Whether the entries (safe names, "/sub/a.htm") fit the limits: their bytes, and their files
// with the folders that hold them.
//   MeasureEntries({{"/a.htm", 10}, {"/b.htm", UINT64_MAX}}, Limits()) -> kTooManyBytes
enum class Fit { kFits, kTooManyBytes, kTooManyEntries };
Fit MeasureEntries(const std::vector<Entry>& entries, const Limits& limits);

// Sweeps both cache folders as a publish does, but keeps every copy whose file still exists
// (no budget): what a failed reader's temporary trees need.
void SweepCaches();

// Makes the cache folders that UnpackOnce may write into (the primary one and the private
// temporary one) and gives their paths, those that can be had: a confined reader may write
// beneath these and nowhere else.
std::vector<std::string> PrepareCacheFolders();

// Removes a copy that UnpackOnce gave (one found damaged: a cleaner of temporary files may
// have taken some of its files), so that the next UnpackOnce makes it anew.
void DiscardCopy(const std::string& folder);

// True when an archive entry name may be unpacked (see above).
//   IsSafeEntryName("/sub/a.htm") -> true      IsSafeEntryName("/../a.htm") -> false
bool IsSafeEntryName(std::string_view name);

// True when `relative` (a "/"-separated path without a leading "/") names a regular file
// under the folder, reached without following any symbolic link.
bool HoldsFile(const std::string& folder, std::string_view relative);

// The file that marks a copy whole, relative to its folder: written (under a temporary name,
// then renamed) once every entry and the viewer's pages are in place. Nothing of the archive
// can take the name (its topics never begin with "$").
inline constexpr std::string_view kWholeMark = "$kavro/whole";

// True when the copy at `folder` (absolute, as UnpackOnce gives it) is whole: every entry and
// the viewer's pages are written and nothing more will be.
//   IsWholeCopy("/home/u/.cache/kavro/chm/0123456789abcdef-0123456789abcdef") -> true
bool IsWholeCopy(const std::string& folder);

// Marks the copy at `folder` whole (kWholeMark). False when the mark cannot be written.
bool MarkWholeCopy(const std::string& folder);

}  // namespace kavro::platform::posix::chm
